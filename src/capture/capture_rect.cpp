/*
 * Sizes a raster to a screen rectangle and has the platform fill it, blackening the raster if that
 * fails.
 */
#include "capture_rect.h"

#include <algorithm>

#include "platform/platform.h"

namespace capture {

platform::GrabResult CaptureRect(platform::Platform& platform, const imaging::TRect& r,
                                 imaging::Raster& BM) {
    // Subtracted in 64 bits: Left -2000000000 and Right 2000000000 give 4000000000, which would
    // overflow int and is clamped to INT32_MAX below.
    const auto width = static_cast<std::int64_t>(r.Right) - r.Left;
    const auto height = static_cast<std::int64_t>(r.Bottom) - r.Top;
    // An inverted rectangle grabs nothing; Raster refuses what it cannot hold.
    BM.resizeForOverwrite(static_cast<int>(std::clamp<std::int64_t>(width, 0, INT32_MAX)),
                          static_cast<int>(std::clamp<std::int64_t>(height, 0, INT32_MAX)));
    if (BM.empty()) return {};
    platform::GrabResult result = platform.grabScreen(r.Left, r.Top, BM);
    // Clears whatever the failed grab left in the pixels.
    if (!result) BM.fill(imaging::TRGBStr{});
    return result;
}

imaging::TRect wholeScreen(platform::Platform& platform) {
    const platform::ScreenSize s = platform.screenSize();
    return {0, 0, s.width, s.height};
}

}  // namespace capture
