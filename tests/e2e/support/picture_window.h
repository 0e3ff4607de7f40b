// A picture on the screen in a full-screen X11 window of the test's own: the
// background of a desktop whose own background cannot be set from outside (GNOME
// Shell and KWin here).
#pragma once

#include <cstdint>

namespace e2e::wayland {

// Shows the picture (rows of 0xffRRGGBB, `stride` bytes apart) as the background of
// one full-screen window, made on the first call and kept until the test ends; the X
// server paints it without help, and the desktop keeps it beneath windows shown
// later.
void showPictureWindow(const std::uint32_t* pixels, int width, int height, int stride);

}  // namespace e2e::wayland
