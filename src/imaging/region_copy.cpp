/*
 * Copies a whole raster, or cuts out a rectangle that may reach past the source. The rectangle is
 * clipped to the source in 64-bit arithmetic and copied row by row, while the part outside stays
 * black. The view function skips the copy for a non-empty rectangle wholly on the source and
 * otherwise falls back to the copying one.
 */
#include "imaging/region_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace imaging {

void copyPicture(const Raster& from, Raster& into) {
    into.resizeForOverwrite(from.width(), from.height());
    // Same width, same row length: one block.
    if (!from.empty()) std::memcpy(into.bits(), from.bits(), from.byteCount());
}

Raster copyRegion(const Raster& from, const TRect& r) {
    // Right - Left can exceed an int, hence 64 bits; an inverted rectangle counts as 0.
    const std::int64_t width = std::max<std::int64_t>(0, std::int64_t{r.Right} - r.Left);
    const std::int64_t height = std::max<std::int64_t>(0, std::int64_t{r.Bottom} - r.Top);
    // Capping keeps an oversized side too large for the check, where a bare cast could wrap it to
    // a small number. The casts below are then exact.
    Raster::checkSize(static_cast<int>(std::min<std::int64_t>(width, INT32_MAX)),
                      static_cast<int>(std::min<std::int64_t>(height, INT32_MAX)));
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (w == 0 || h == 0) return Raster(w, h);

    // The part of the rectangle that lies on the source.
    const std::int64_t x0 = std::max<std::int64_t>(r.Left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(r.Top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(r.Right, from.width());
    const std::int64_t y1 = std::min<std::int64_t>(r.Bottom, from.height());
    const bool inside = x0 == r.Left && y0 == r.Top && x1 == r.Right && y1 == r.Bottom;

    // Every byte of a rectangle that lies wholly on the source is overwritten.
    Raster to = inside ? Raster::uninitialized(w, h) : Raster(w, h);
    if (x0 >= x1 || y0 >= y1) return to;
    const auto bytes = static_cast<std::size_t>(x1 - x0) * 3;
    for (std::int64_t y = y0; y < y1; ++y) {
        // With Left = -2, Right = 5 and a source 10 wide, x0 is 0: 15 bytes land at byte 6 of the
        // target row.
        std::memcpy(to.scanLine(static_cast<int>(y - r.Top)) + (x0 - r.Left) * 3,
                    from.scanLine(static_cast<int>(y)) + x0 * 3, bytes);
    }
    return to;
}

RasterView regionOf(const Raster& from, const TRect& r, Raster& copy) {
    const bool inside = r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom &&
                        r.Right <= from.width() && r.Bottom <= from.height();
    if (!inside) {
        copy = copyRegion(from, r);
        return copy;
    }
    // The view keeps the source's stride, so stepping a row skips the pixels beside the rectangle.
    return {from.scanLine(r.Top) + static_cast<std::size_t>(r.Left) * 3, from.stride(),
            r.Right - r.Left, r.Bottom - r.Top};
}

}  // namespace imaging
