// Bilinear enlargement to exactly twice the width and twice the height.
//
// The size ratio is then exactly 1/2 on both axes, so every weight is 0 or 1/2 and every
// value of the rule is exact in any precision: with a, b the source pixel and its right
// neighbour in row y, and c, d the same in row y + 1 (a neighbour past the last column
// or row is the pixel itself),
//     destination (2x, 2y)         = a
//     destination (2x + 1, 2y)     = (a + b) / 2
//     destination (2x, 2y + 1)     = (a + c) / 2
//     destination (2x + 1, 2y + 1) = (a + b + c + d) / 4
// each rounded to the nearest integer, halves to the even one. Integer arithmetic gives
// those bytes exactly, without any of the floating-point work of the general case.

#include <cstdint>
#include <cstring>

#include "resize_paths.h"
// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector and then warn
// that it may be used uninitialised; the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "simd.h"

namespace imaging::detail {

namespace {

// (a + b) / 2 and (a + b + c + d) / 4, rounded to nearest, halves to even.
inline std::uint8_t half2(unsigned a, unsigned b) {
    const unsigned s = a + b;
    return static_cast<std::uint8_t>((s + ((s >> 1) & 1)) >> 1);
}
inline std::uint8_t quarter4(unsigned a, unsigned b, unsigned c, unsigned d) {
    const unsigned t = a + b + c + d;
    return static_cast<std::uint8_t>((t + 1 + ((t >> 2) & 1)) >> 2);
}

// Source pixels [from, width) of rows r0 and r1 (r1 may be r0) into the two
// destination rows e (even) and o (odd).
void doubleRowsPortable(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* e,
                        std::uint8_t* o, int width, int from) {
    for (int x = from; x < width; ++x) {
        const int right = x + 1 < width ? 3 : 0;
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned a = r0[3 * x + ch];
            const unsigned b = r0[3 * x + right + ch];
            const unsigned c = r1[3 * x + ch];
            const unsigned d = r1[3 * x + right + ch];
            e[6 * x + ch] = static_cast<std::uint8_t>(a);
            e[6 * x + 3 + ch] = half2(a, b);
            o[6 * x + ch] = half2(a, c);
            o[6 * x + 3 + ch] = quarter4(a, b, c, d);
        }
    }
}

#if IMAGING_HAVE_X86_KERNELS

// (a + b) / 2 per byte, halves to even: the rounded-up average, less one where the sum
// is odd and that average is odd too.
IMAGING_TARGET_AVX512 inline __m512i half2Bytes(__m512i a, __m512i b, __m512i one) {
    const __m512i up = _mm512_avg_epu8(a, b);
    return _mm512_sub_epi8(up, _mm512_and_si512(_mm512_and_si512(_mm512_xor_si512(a, b), up), one));
}

// floor((a + b) / 2) per byte, and the bit that it drops.
IMAGING_TARGET_AVX512 inline __m512i floorHalf(__m512i a, __m512i b, __m512i one, __m512i* lost) {
    *lost = _mm512_and_si512(_mm512_xor_si512(a, b), one);
    return _mm512_sub_epi8(_mm512_avg_epu8(a, b), *lost);
}

// (a + b + c + d) / 4 per byte, halves to even. With p = floor((a + b) / 2),
// q = floor((c + d) / 2) and h = floor((p + q) / 2), the sum is 4h + r, where r is
// 2 * (the bit h drops) + (the bits p and q drop), 0 to 4: the result is h, one more
// when r >= 3, and one more when r = 2 (a half) and h is odd.
IMAGING_TARGET_AVX512 inline __m512i quarter4Bytes(__m512i a, __m512i b, __m512i c, __m512i d,
                                                   __m512i one) {
    __m512i pl;
    __m512i ql;
    __m512i hl;
    const __m512i p = floorHalf(a, b, one, &pl);
    const __m512i q = floorHalf(c, d, one, &ql);
    const __m512i h = floorHalf(p, q, one, &hl);
    const __m512i r = _mm512_add_epi8(_mm512_add_epi8(hl, hl), _mm512_add_epi8(pl, ql));
    const __mmask64 up =
        _mm512_cmpge_epu8_mask(r, _mm512_set1_epi8(3)) |
        (_mm512_cmpeq_epi8_mask(r, _mm512_set1_epi8(2)) & _mm512_test_epi8_mask(h, one));
    return _mm512_mask_add_epi8(h, up, h, one);
}

// Sixteen source pixels a step: returns the first source pixel not done. A step reads
// 17 pixels (each pixel's right neighbour), so it stops one pixel before the end.
IMAGING_TARGET_AVX512 int doubleRowsAvx512(const std::uint8_t* r0, const std::uint8_t* r1,
                                           std::uint8_t* e, std::uint8_t* o, int width) {
    alignas(64) std::uint8_t next[64];
    alignas(64) std::uint8_t zipLo[64];
    alignas(64) std::uint8_t zipHi[64];
    for (int k = 0; k < 64; ++k) next[k] = static_cast<std::uint8_t>(k + 3 < 64 ? k + 3 : 0);
    // Output byte k is channel k % 3 of output pixel k / 3: even pixels from the first
    // register (source pixel q / 2), odd ones from the second (index + 64).
    for (int k = 0; k < 96; ++k) {
        const int q = k / 3;
        const int idx = (q & 1 ? 64 : 0) + 3 * (q / 2) + k % 3;
        (k < 64 ? zipLo[k] : zipHi[k - 64]) = static_cast<std::uint8_t>(idx);
    }
    const __m512i toNext = _mm512_load_si512(next);
    const __m512i lo = _mm512_load_si512(zipLo);
    const __m512i hi = _mm512_load_si512(zipHi);
    const __m512i one = _mm512_set1_epi8(1);
    const __mmask64 read = (__mmask64{1} << 51) - 1;  // 17 pixels
    // The masked forms: GCC 12 warns about the undefined source of the plain ones.
    constexpr __mmask64 kAll = ~__mmask64{0};
    constexpr __mmask64 kLow32 = 0xFFFFFFFFu;

    int x = 0;
    for (; x + 17 <= width; x += 16) {
        const __m512i a = _mm512_maskz_loadu_epi8(read, r0 + 3 * x);
        const __m512i c = _mm512_maskz_loadu_epi8(read, r1 + 3 * x);
        const __m512i b = _mm512_maskz_permutexvar_epi8(kAll, toNext, a);
        const __m512i d = _mm512_maskz_permutexvar_epi8(kAll, toNext, c);
        const __m512i ab = half2Bytes(a, b, one);
        const __m512i ac = half2Bytes(a, c, one);
        const __m512i abcd = quarter4Bytes(a, b, c, d, one);
        std::uint8_t* pe = e + 6 * x;
        std::uint8_t* po = o + 6 * x;
        _mm512_storeu_si512(pe, _mm512_permutex2var_epi8(a, lo, ab));
        _mm512_mask_storeu_epi8(pe + 64, kLow32, _mm512_permutex2var_epi8(a, hi, ab));
        _mm512_storeu_si512(po, _mm512_permutex2var_epi8(ac, lo, abcd));
        _mm512_mask_storeu_epi8(po + 64, kLow32, _mm512_permutex2var_epi8(ac, hi, abcd));
    }
    return x;
}

// The same with 16-byte vectors (AVX2 machines): four source pixels a step.

IMAGING_TARGET_AVX2 inline __m128i half2Bytes(__m128i a, __m128i b, __m128i one) {
    const __m128i up = _mm_avg_epu8(a, b);
    return _mm_sub_epi8(up, _mm_and_si128(_mm_and_si128(_mm_xor_si128(a, b), up), one));
}

IMAGING_TARGET_AVX2 inline __m128i floorHalf(__m128i a, __m128i b, __m128i one, __m128i* lost) {
    *lost = _mm_and_si128(_mm_xor_si128(a, b), one);
    return _mm_sub_epi8(_mm_avg_epu8(a, b), *lost);
}

IMAGING_TARGET_AVX2 inline __m128i quarter4Bytes(__m128i a, __m128i b, __m128i c, __m128i d,
                                                 __m128i one) {
    __m128i pl;
    __m128i ql;
    __m128i hl;
    const __m128i p = floorHalf(a, b, one, &pl);
    const __m128i q = floorHalf(c, d, one, &ql);
    const __m128i h = floorHalf(p, q, one, &hl);
    const __m128i r = _mm_add_epi8(_mm_add_epi8(hl, hl), _mm_add_epi8(pl, ql));
    const __m128i two = _mm_add_epi8(one, one);
    const __m128i up = _mm_or_si128(
        _mm_cmpgt_epi8(r, two),
        _mm_and_si128(_mm_cmpeq_epi8(r, two), _mm_cmpeq_epi8(_mm_and_si128(h, one), one)));
    return _mm_sub_epi8(h, up);  // up is -1 where one is added
}

// Output bytes 0-15 and 16-23 of four pixel pairs: even pixels from the first vector,
// odd ones from the second; -128 picks nothing.
struct ZipMasks {
    __m128i firstLo, secondLo, firstHi, secondHi;
};

IMAGING_TARGET_AVX2 ZipMasks zipMasks() {
    alignas(16) std::int8_t m[4][16];
    for (int k = 0; k < 32; ++k) {
        const int q = k / 3;
        const auto idx = static_cast<std::int8_t>(k < 24 ? 3 * (q / 2) + k % 3 : 0);
        const bool odd = q & 1;
        const int half = k < 16 ? 0 : 2;
        m[half][k % 16] = k < 24 && !odd ? idx : std::int8_t{-128};
        m[half + 1][k % 16] = k < 24 && odd ? idx : std::int8_t{-128};
    }
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(m[0])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(m[2])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(m[3]))};
}

IMAGING_TARGET_AVX2 inline void storeZipped(std::uint8_t* out, __m128i first, __m128i second,
                                            const ZipMasks& z) {
    const __m128i lo =
        _mm_or_si128(_mm_shuffle_epi8(first, z.firstLo), _mm_shuffle_epi8(second, z.secondLo));
    const __m128i hi =
        _mm_or_si128(_mm_shuffle_epi8(first, z.firstHi), _mm_shuffle_epi8(second, z.secondHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), hi);
}

// Four source pixels a step from x on; a step reads 16 bytes (five pixels and one
// byte), so it stops while six pixels are left. Returns the first pixel not done.
IMAGING_TARGET_AVX2 int doubleRowsAvx2(const std::uint8_t* r0, const std::uint8_t* r1,
                                       std::uint8_t* e, std::uint8_t* o, int width, int x) {
    const ZipMasks z = zipMasks();
    const __m128i one = _mm_set1_epi8(1);
    for (; x + 6 <= width; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 3 * x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 3 * x));
        const __m128i b = _mm_srli_si128(a, 3);
        const __m128i d = _mm_srli_si128(c, 3);
        storeZipped(e + 6 * x, a, half2Bytes(a, b, one), z);
        storeZipped(o + 6 * x, half2Bytes(a, c, one), quarter4Bytes(a, b, c, d, one), z);
    }
    return x;
}

#endif  // IMAGING_HAVE_X86_KERNELS

}  // namespace

bool isExactDouble(int srcWidth, int srcHeight, int width, int height) noexcept {
    return std::int64_t{width} == 2 * std::int64_t{srcWidth} &&
           std::int64_t{height} == 2 * std::int64_t{srcHeight} && srcWidth > 0 && srcHeight > 0;
}

void resizeDouble(const Raster& src, Raster& out, const Engine& engine) {
    const int width = src.width();
    const int height = src.height();
    // A source pixel here costs about what a destination pixel of the general case does.
    forRowChunks(height, std::int64_t{width} * height, engine, [&](int first, int last, int) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t* r0 = src.scanLine(y);
            const std::uint8_t* r1 = src.scanLine(y + 1 < height ? y + 1 : y);
            std::uint8_t* e = out.scanLine(2 * y);
            std::uint8_t* o = out.scanLine(2 * y + 1);
            int x = 0;
#if IMAGING_HAVE_X86_KERNELS
            if (engine.isa == Isa::Avx512) x = doubleRowsAvx512(r0, r1, e, o, width);
            if (engine.isa != Isa::Portable) x = doubleRowsAvx2(r0, r1, e, o, width, x);
#endif
            doubleRowsPortable(r0, r1, e, o, width, x);
        }
    });
}

}  // namespace imaging::detail
