// Mirror images. Every pixel of the result is copied from the picture, so the new
// raster needs no background fill first.

#include "mirror.h"

#include <cstring>

#include "simd.h"
#include "transform_engine.h"

namespace imaging {

namespace {

using detail::Engine;
using detail::Isa;

void reverseRowPortable(const std::uint8_t* src, std::uint8_t* dst, int width, int from) {
    for (int x = from; x < width; ++x) std::memcpy(dst + 3 * x, src + 3 * (width - 1 - x), 3);
}

#if IMAGING_HAVE_X86_KERNELS

// Five pixels per step: a 16-byte load that ends at the last source pixel of the group
// (starting one byte before its first), one byte shuffle, a 16-byte store whose last
// byte the next step overwrites. The loop stops while both stay inside the row.
IMAGING_TARGET_SSSE3 void reverseRowSsse3(const std::uint8_t* src, std::uint8_t* dst, int width) {
    // Destination pixel q of the group is source pixel 4 - q of the loaded window,
    // whose bytes start at 1 + 3 * (4 - q).
    const __m128i reverse5 = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
    int x = 0;
    for (; x + 6 <= width; x += 5) {
        const __m128i in =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * (width - 5 - x) - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(in, reverse5));
    }
    reverseRowPortable(src, dst, width, x);
}

#endif

}  // namespace

namespace detail {

Raster mirrorLeftRight(const Raster& picture, [[maybe_unused]] Engine engine) {
    Raster BM = Raster::uninitialized(picture.width(), picture.height());
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
#if IMAGING_HAVE_X86_KERNELS
        if (engine.isa != Isa::Portable && cpuHasSsse3()) {
            reverseRowSsse3(picture.scanLine(y), BM.scanLine(y), width);
            continue;
        }
#endif
        reverseRowPortable(picture.scanLine(y), BM.scanLine(y), width, 0);
    }
    return BM;
}

}  // namespace detail

Raster mirrorLeftRight(const Raster& picture) {
    return detail::mirrorLeftRight(picture, detail::bestEngine());
}

Raster mirrorTopBottom(const Raster& picture) {
    Raster BM = Raster::uninitialized(picture.width(), picture.height());
    const auto used = static_cast<std::size_t>(picture.width()) * 3;
    const int height = picture.height();
    for (int y = 0; y < height; ++y) {
        std::memcpy(BM.scanLine(y), picture.scanLine(height - 1 - y), used);
    }
    return BM;
}

}  // namespace imaging
