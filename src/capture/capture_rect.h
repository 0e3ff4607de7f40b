// The screen grab: copies the display's pixels of a rectangle into a raster.
#pragma once

#include "imaging/raster.h"
#include "imaging/types.h"

namespace platform {
class Platform;
}

namespace capture {

// Sizes BM to the rectangle r (screen coordinates) and copies the display's
// pixels there into it. When the display cannot be read, BM still gets the size
// and comes out black, and the caller goes on as usual.
void CaptureRect(platform::Platform& platform, const imaging::TRect& r, imaging::Raster& BM);

// The rectangle of the whole primary screen.
imaging::TRect wholeScreen(platform::Platform& platform);

}  // namespace capture
