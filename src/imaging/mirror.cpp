// Mirror images. Every pixel of the result is copied from the picture, so the new
// raster needs no background fill first.

#include "mirror.h"

#include <cstring>
#include <memory>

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

// The vector steps: a load that ends at the last source byte of the group (starting
// one byte before its first pixel, so it never passes the end of the row), one byte
// permute, and a store whose last byte the next step overwrites. Each loop stops
// while both stay inside the row; returns the first destination pixel not done.

// Five pixels per 16-byte step.
IMAGING_TARGET_AVX2 int reverseRow5(const std::uint8_t* src, std::uint8_t* dst, int width, int x) {
    // Destination pixel q of the group is window pixel 4 - q, at byte 1 + 3 * (4 - q).
    const __m128i reverse5 = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
    for (; x + 6 <= width; x += 5) {
        const __m128i in =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * (width - 5 - x) - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(in, reverse5));
    }
    return x;
}

// Twenty-one pixels per 64-byte step.
IMAGING_TARGET_AVX512 int reverseRow21(const std::uint8_t* src, std::uint8_t* dst, int width,
                                       int x) {
    alignas(64) std::uint8_t order[64];
    for (int q = 0; q < 21; ++q) {
        for (int ch = 0; ch < 3; ++ch)
            order[3 * q + ch] = static_cast<std::uint8_t>(1 + 3 * (20 - q) + ch);
    }
    order[63] = 0;
    const __m512i reverse21 = _mm512_load_si512(order);
    for (; x + 22 <= width; x += 21) {
        const __m512i in = _mm512_loadu_si512(src + 3 * (width - 21 - x) - 1);
        _mm512_storeu_si512(dst + 3 * x,
                            _mm512_maskz_permutexvar_epi8(~__mmask64{0}, reverse21, in));
    }
    return x;
}

#endif

void reverseRow(const std::uint8_t* src, std::uint8_t* dst, int width, Isa isa) {
    int x = 0;
#if IMAGING_HAVE_X86_KERNELS
    if (isa == Isa::Avx512) x = reverseRow21(src, dst, width, x);
    if (isa != Isa::Portable) x = reverseRow5(src, dst, width, x);
#else
    (void)isa;
#endif
    reverseRowPortable(src, dst, width, x);
}

}  // namespace

namespace detail {

void mirrorLeftRightInto(const Raster& picture, Engine engine, Raster& out) {
    out.resizeForOverwrite(picture.width(), picture.height());
    if (picture.empty()) return;
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        reverseRow(picture.scanLine(y), out.scanLine(y), width, engine.isa);
    }
}

void mirrorTopBottomInto(const Raster& picture, Raster& out) {
    out.resizeForOverwrite(picture.width(), picture.height());
    if (picture.empty()) return;
    const auto used = static_cast<std::size_t>(picture.width()) * 3;
    const int height = picture.height();
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.scanLine(y), picture.scanLine(height - 1 - y), used);
    }
}

void mirrorLeftRightInPlace(Raster& picture, Engine engine) {
    if (picture.empty()) return;
    const int width = picture.width();
    // Each row is reversed from a copy of itself (a few KiB, in the nearest cache).
    const std::unique_ptr<std::uint8_t[]> row(
        new std::uint8_t[static_cast<std::size_t>(width) * 3]);
    for (int y = 0; y < picture.height(); ++y) {
        std::memcpy(row.get(), picture.scanLine(y), static_cast<std::size_t>(width) * 3);
        reverseRow(row.get(), picture.scanLine(y), width, engine.isa);
    }
}

Raster mirrorLeftRight(const Raster& picture, Engine engine) {
    Raster BM;
    mirrorLeftRightInto(picture, engine, BM);
    return BM;
}

}  // namespace detail

Raster mirrorLeftRight(const Raster& picture) {
    return detail::mirrorLeftRight(picture, detail::bestEngine());
}

Raster mirrorTopBottom(const Raster& picture) {
    Raster BM;
    detail::mirrorTopBottomInto(picture, BM);
    return BM;
}

void mirrorLeftRightInPlace(Raster& picture) {
    detail::mirrorLeftRightInPlace(picture, detail::bestEngine());
}

void mirrorTopBottomInPlace(Raster& picture) {
    if (picture.empty()) return;
    const auto used = static_cast<std::size_t>(picture.width()) * 3;
    // Two rows change places through a copy of one (a few KiB, in the nearest cache).
    const std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[used]);
    for (int top = 0, bottom = picture.height() - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.get(), picture.scanLine(top), used);
        std::memcpy(picture.scanLine(top), picture.scanLine(bottom), used);
        std::memcpy(picture.scanLine(bottom), row.get(), used);
    }
}

}  // namespace imaging
