// The screen grab: copies the display's pixels of a rectangle into a raster.
#pragma once

#include "imaging/raster.h"
#include "imaging/types.h"
#include "platform/platform.h"

namespace capture {

// Sizes BM to the rectangle r (screen coordinates) and copies the display's
// pixels there into it. When the display cannot be read, BM still gets the size
// and comes out black, and the result says why (a text for the user).
platform::GrabResult CaptureRect(platform::Platform& platform, const imaging::TRect& r,
                                 imaging::Raster& BM);

// The rectangle of the whole of the drawing's screen, in its own coordinates.
imaging::TRect wholeScreen(platform::Platform& platform);

}  // namespace capture
