// The headless Wayland desktop of scripts/with-wayland as the tests see it from
// outside the program: its output as sway describes it, its pixels through the
// compositor's own screenshot tool (grim; on GNOME and KDE the screenshot
// portal), its background and its bar's clock.
// Coordinates of the output's pixels are device pixels; X11 windows (the
// program's, xdotool's) have the output's logical size and coordinates.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>

namespace e2e {
class Program;
}

namespace e2e::wayland {

// Which desktop scripts/with-wayland started: "sway", "gnome" or "kde".
std::string desktop();

// The top of the desktop's work area, where the launcher starts: below GNOME Shell's
// top bar (32 pixels), which XWayland's work area leaves out; 0 elsewhere.
int workAreaTop();

// The one output: its mode in device pixels and its scale.
struct Output {
    QSize mode;
    double scale = 1;
};
// The name of sway's `index`-th output as scripts/with-wayland made it
// (SCREENCHALK_WAYLAND_OUTPUTS): HEADLESS-1, HEADLESS-2 on the headless desktop,
// WL-1, WL-2 on the unpluggable one.
std::string outputName(int index);

// What sway says of its output (swaymsg -t get_outputs); nothing when it cannot be
// asked.
std::optional<Output> output();

// The output's pixels now (RGB32), or a null image. On GNOME and KDE through the
// portal, which takes a good part of a second: not to be called while the program
// itself waits for a picture.
QImage shot();
// One output's pixels now (sway: grim -o NAME), RGB32, or a null image.
QImage outputShot(const std::string& output);

// sway's bar shows its workspace buttons at its left end: they change with the
// outputs there are and with the one that has the focus (which the program moves
// to the output of a drawing). Whether a device pixel (at scale 1) lies there.
bool inWorkspaceButtons(int x, int y);

// Pixels of `now` that differ from `before` moved `dx` right, every `step`th in each
// direction, the bar's clock left out (and the workspace buttons, with
// `buttonsToo`); -1 when the sizes differ.
int differences(const QImage& now, const QImage& before, int dx, int step = 1,
                bool buttonsToo = false);

// Keeps a picture for a look after a failure; returns where to find it for the
// message. scripts/with-wayland gives the command a private /tmp and names a folder
// in SCREENCHALK_WAYLAND_KEPT whose pictures it copies to
// /tmp/screenchalk-wayland-kept when the command ends.
std::string keep(const QImage& image, const std::string& name);

// Makes `picture` the desktop's background, laid over the (first) output's device
// pixels.
// On GNOME and KDE it is the background of a full-screen X11 window of the test's
// own, beneath the program's windows, shown until the test ends.
void showBackground(const QImage& picture);
// A busy picture, so that any shift or stray pixel shows: smooth in places, busy
// in others (meant for 1920 x 1080).
QImage busyPicture(QSize size);

// The bar's clock changes by itself: whether a device pixel lies in its corner of
// an output `width` device pixels wide at `scale` (on GNOME anywhere in the top
// bar, where the clock sits in the middle; KDE here has no bar, but its pictures
// hold KWin's own pointer, which stays at the output's centre: a box around it
// there, wide enough for the pointer seen through the overlay's picture too).
bool inClock(int x, int y, int width, double scale = 1);

// Whether a window covers exactly `r` of the output (device pixels) in `now`: its
// edges differ from `before` almost everywhere, the pixels just past its right and
// bottom edges not at all. GNOME Shell casts a shadow around a window that places
// itself: with `shadowed` the pixels past the edges may differ.
bool coversExactly(const QImage& now, const QImage& before, QRect r, bool shadowed = false);

// The place of an XWayland monitor (logical pixels) as `xrandr --listmonitors` gives
// it; empty when there is no such monitor.
QRect xMonitor(const std::string& name);

// Moves the program's launcher (an X11 window placed past the compositor) to (x, y),
// logical pixels, and waits until it is there.
bool moveLauncher(Program& program, int x, int y);

}  // namespace e2e::wayland
