// Where each screen lies in the screenshot portal's picture of the whole desktop.
//
// The portal hands out one picture of every output together. A compositor lays its
// outputs out in logical pixels and composes that picture at one scale for the whole
// of it: sway's portal (xdg-desktop-portal-wlr, through grim) at the largest output
// scale, the box around all outputs' logical places times that scale, with an output
// of a smaller scale enlarged into it (bilinearly: its own device pixels are not in
// the picture, and no reduction brings them back exactly) and black where no output
// lies. A laptop at scale 2 (1920 x 1080 logical) with a projector of 1280 x 720 at
// scale 1 right of it gives 6400 x 2160, the projector's pixels from (3840, 0) on,
// 2560 x 1440 of them; with the projector at (-1024, 300) logical the picture is
// 5888 x 2160, the projector at (0, 600), the laptop 1:1 at (2048, 0).
//
// The program's screens do not all count their pixels alike: on XWayland a screen
// holds its logical pixels (the X root is logical, the compositor enlarges X11
// windows), with Qt's own Wayland platform it holds the output's device pixels. So
// a screen's part of the picture is the picture's pixels over its logical place,
// taken 1:1 where they are as many as the screen holds, else reduced to that by area
// averaging (codecs::PictureRows).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <optional>
#include <vector>

namespace platform {

// One screen of the desktop.
struct PortalOutput {
    // Its place in the compositor's logical pixels (on XWayland: on the X root).
    QRect logical;
    // The pixels the program's screen of it holds (its size in device pixels).
    QSize pixels;

    // The screen's pixels per logical pixel (on XWayland 1).
    double ratio() const;
};

// The box around every output's logical place (empty without outputs).
QRect portalDesktop(const std::vector<PortalOutput>& outputs);

// The picture to expect before any has come (the scratch for decoding it): the
// desktop's box at the largest ratio of its screens. A compositor whose outputs'
// scales the program cannot see (XWayland) may hand out more; the reader then learns
// the real size from the first picture.
QSize portalPictureSize(const std::vector<PortalOutput>& outputs);

// What the picture reader is told for a drawing on outputs[screen]: the whole picture
// stands for the desktop at that screen's own ratio, `expected` (the picture is that,
// or an enlargement of it by one factor, PictureRows::fits), and its pixel (0, 0)
// lies at `origin` in the screen's own pixels, counted from its top-left corner.
struct PortalFrame {
    QSize expected;
    QPoint origin;
};
PortalFrame portalFrame(const std::vector<PortalOutput>& outputs, std::size_t screen);

// A screen's part of a picture of `picture` size: the picture's pixels in `source`
// (which may reach past the picture, black there) become the screen's `target`
// pixels, 1:1 when the sizes agree, else reduced.
struct PortalCut {
    QRect source;
    QSize target;
    bool reduced() const { return source.size() != target; }
    bool operator==(const PortalCut&) const = default;
};
// Nothing when the picture is not the desktop at the screen's ratio or an enlargement
// of it (another desktop, outputs changed since, a picture coarser than the screen).
std::optional<PortalCut> portalCut(const std::vector<PortalOutput>& outputs, std::size_t screen,
                                   QSize picture);

}  // namespace platform
