// How large a desktop asks programs to draw their user interface. At scale s the
// launcher, the tool panel, its controls, fonts and chalk are s times as large in
// device pixels as at scale 1, while the frozen picture stays 1:1 with the screen.
// On X11 the desktop says so through the root's Xft.dpi resource (96 per 1x; Qt
// derives its device pixel ratio from it).
#pragma once

#include <cmath>

#include "input.h"

namespace e2e {

struct DisplayScale {
    double factor = 1.0;

    // The Xft.dpi that an X11 desktop at this scale sets (192 at 2, 144 at 1.5).
    int xftDpi() const { return static_cast<int>(std::lround(96 * factor)); }
    // Device pixels of a length or a place that the program has at scale 1.
    int px(int atScaleOne) const { return static_cast<int>(std::lround(atScaleOne * factor)); }
    Point px(Point atScaleOne) const { return {px(atScaleOne.x), px(atScaleOne.y)}; }
    // The desktop these tests use: 1920 x 1080 pixels at scale 1, s times that in
    // device pixels at scale s.
    int screenWidth() const { return px(1920); }
    int screenHeight() const { return px(1080); }
    bool scaled() const { return factor != 1.0; }
};

}  // namespace e2e
