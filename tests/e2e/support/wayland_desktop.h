// The headless Wayland desktop of scripts/with-wayland as the tests see it from
// outside the program: its output as sway describes it, its pixels through the
// compositor's own screenshot tool (grim), its background and its bar's clock.
// Coordinates of the output's pixels are device pixels; X11 windows (the
// program's, xdotool's) have the output's logical size and coordinates.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>

namespace e2e::wayland {

// The one output: its mode in device pixels and its scale.
struct Output {
    QSize mode;
    double scale = 1;
};
// What sway says of its output (swaymsg -t get_outputs); nothing when it cannot be
// asked.
std::optional<Output> output();

// The output's pixels now (RGB32), or a null image.
QImage shot();
// Keeps a picture for a look after a failure; returns where to find it for the
// message. scripts/with-wayland gives the command a private /tmp and names a folder
// in SCREENCHALK_WAYLAND_KEPT whose pictures it copies to
// /tmp/screenchalk-wayland-kept when the command ends.
std::string keep(const QImage& image, const std::string& name);

// Makes `picture` the desktop's background, laid over the output's device pixels.
void showBackground(const QImage& picture);
// A busy picture, so that any shift or stray pixel shows: smooth in places, busy
// in others (meant for 1920 x 1080).
QImage busyPicture(QSize size);

// The bar's clock changes by itself: whether a device pixel lies in its corner of
// an output `width` device pixels wide at `scale`.
bool inClock(int x, int y, int width, double scale = 1);

// Whether a window covers exactly `r` of the output (device pixels) in `now`: its
// edges differ from `before` almost everywhere, the pixels just past its right and
// bottom edges not at all.
bool coversExactly(const QImage& now, const QImage& before, QRect r);

}  // namespace e2e::wayland
