// Vector kernels of the general bilinear resize (see resize.cpp and resize_internal.h).
//
// AVX2: the two neighbours of each element are gathered as 4-byte reads (only where
// such a read stays inside the row; the rest of a row goes to the portable loop).
// AVX-512: where a block of 16 columns reads from a window of at most 128 source bytes
// (every enlargement, and shrinks down to about 1/2.6), two masked loads and one byte
// permute per neighbour replace the gathers.

#include <algorithm>
#include <cstring>

#include "resize_internal.h"
// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector and then warn
// that it may be used uninitialised; the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "simd.h"

namespace imaging::detail {

#if IMAGING_HAVE_X86_KERNELS

namespace {

// ---------------------------------------------------------------------------------
// AVX2

// Bytes at src + off[0..7], each widened to an int.
IMAGING_TARGET_AVX2 inline __m256i gatherBytes(const std::uint8_t* src, const std::int32_t* off,
                                               [[maybe_unused]] std::size_t bytes) {
#if defined(IMAGING_CHECK_GATHERS)
    for (int k = 0; k < 8; ++k) checkGatherRead(off[k], bytes);
#endif
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(off));
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), idx, 1);
    return _mm256_and_si256(words, _mm256_set1_epi32(0xFF));
}

// Four vectors of eight ints (0..255) to 32 bytes in order.
IMAGING_TARGET_AVX2 inline __m256i packBytes(__m256i q0, __m256i q1, __m256i q2, __m256i q3) {
    // Dword order after the packs is 0 2 4 6 1 3 5 7 (of the eight 4-byte groups).
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i px = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
    return _mm256_permutevar8x32_epi32(px, order);
}

IMAGING_TARGET_AVX2 void horizontalAvx2(const std::uint8_t* src, const Columns& c, float* h) {
    const int vecEnd = c.gatherSafe & ~7;
    for (int k = 0; k < vecEnd; k += 8) {
        const auto u = static_cast<std::size_t>(k);
        const __m256 a = _mm256_cvtepi32_ps(gatherBytes(src, &c.offA[u], c.rowBytes));
        const __m256 b = _mm256_cvtepi32_ps(gatherBytes(src, &c.offB[u], c.rowBytes));
        const __m256 v = _mm256_fmadd_ps(_mm256_loadu_ps(&c.w1[u]), b,
                                         _mm256_mul_ps(_mm256_loadu_ps(&c.w0[u]), a));
        _mm256_storeu_ps(h + k, v);
    }
    horizontalPortable(src, c, vecEnd, h);
}

IMAGING_TARGET_AVX2 void verticalAvx2(const float* h1, const float* h2, float r0, float r1,
                                      const float* limit, const RowJob& job) {
    const __m256 vr0 = _mm256_set1_ps(r0);
    const __m256 vr1 = _mm256_set1_ps(r1);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const int n = job.cols->elements;
    for (int k = 0; k < n; k += 32) {
        __m256i q[4];
        std::uint32_t flags = 0;
        for (int part = 0; part < 4; ++part) {
            const int o = k + 8 * part;
            const __m256 v = _mm256_fmadd_ps(vr0, _mm256_loadu_ps(h1 + o),
                                             _mm256_mul_ps(vr1, _mm256_loadu_ps(h2 + o)));
            const __m256 r = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256 dist = _mm256_andnot_ps(sign, _mm256_sub_ps(v, r));
            const __m256 far = _mm256_cmp_ps(dist, _mm256_loadu_ps(limit + o), _CMP_GT_OQ);
            flags |= static_cast<std::uint32_t>(_mm256_movemask_ps(far)) << (8 * part);
            q[part] = _mm256_cvttps_epi32(r);
        }
        const __m256i bytes = packBytes(q[0], q[1], q[2], q[3]);
        if (k + 32 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + k), bytes);
        } else {
            alignas(32) std::uint8_t tmp[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), bytes);
            std::memcpy(job.out + k, tmp, static_cast<std::size_t>(n - k));
        }
        if (flags != 0) fixElements(job, k, flags);
    }
}

IMAGING_TARGET_AVX2 void copyPointsAvx2(const std::uint8_t* src, const Columns& c,
                                        std::uint8_t* out) {
    const int vecEnd = std::min(c.gatherSafe, c.elements) & ~31;
    for (int k = 0; k < vecEnd; k += 32) {
        const std::int32_t* off = &c.offA[static_cast<std::size_t>(k)];
        const __m256i bytes = packBytes(
            gatherBytes(src, off, c.rowBytes), gatherBytes(src, off + 8, c.rowBytes),
            gatherBytes(src, off + 16, c.rowBytes), gatherBytes(src, off + 24, c.rowBytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), bytes);
    }
    copyPointsPortable(src, c, vecEnd, out);
}

// ---------------------------------------------------------------------------------
// AVX-512

constexpr __mmask64 kAll = ~__mmask64{0};
constexpr int kBlockElements = 3 * kBlockColumns;  // 48

// The two neighbours of the 48 elements of block b, as bytes 0..47 of *a and *b.
IMAGING_TARGET_AVX512 inline void windowBytes(const std::uint8_t* src, const Columns& c,
                                              std::size_t b, __m512i* a, __m512i* bb) {
    const std::uint8_t* at = src + c.windowStart[b];
    const __m512i lo = _mm512_maskz_loadu_epi8(c.windowLoad[2 * b], at);
    const __m512i hi = _mm512_maskz_loadu_epi8(c.windowLoad[2 * b + 1], at + 64);
    *a = _mm512_permutex2var_epi8(lo, _mm512_loadu_si512(&c.windowA[64 * b]), hi);
    *bb = _mm512_permutex2var_epi8(lo, _mm512_loadu_si512(&c.windowB[64 * b]), hi);
}

// Bytes 16 * part .. 16 * part + 15 of v as floats.
template <int part>
IMAGING_TARGET_AVX512 inline __m512 quarterToFloats(__m512i v) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_maskz_extracti32x4_epi32(0xF, v, part)));
}

// h = w0 * a + w1 * b for elements k .. k + 15.
IMAGING_TARGET_AVX512 inline void rowValues16(const Columns& c, std::size_t k, __m512 a, __m512 b,
                                              float* h) {
    _mm512_storeu_ps(h + k, _mm512_fmadd_ps(_mm512_loadu_ps(&c.w1[k]), b,
                                            _mm512_mul_ps(_mm512_loadu_ps(&c.w0[k]), a)));
}

IMAGING_TARGET_AVX512 void horizontalAvx512(const std::uint8_t* src, const Columns& c, float* h) {
    if (!c.windowed) {
        const int vecEnd = c.gatherSafe & ~15;
        const __m512i low = _mm512_set1_epi32(0xFF);
        for (int k = 0; k < vecEnd; k += 16) {
            const auto u = static_cast<std::size_t>(k);
#if defined(IMAGING_CHECK_GATHERS)
            for (int i = 0; i < 16; ++i) {
                checkGatherRead(c.offA[u + i], c.rowBytes);
                checkGatherRead(c.offB[u + i], c.rowBytes);
            }
#endif
            const __m512i ia = _mm512_loadu_si512(&c.offA[u]);
            const __m512i ib = _mm512_loadu_si512(&c.offB[u]);
            rowValues16(
                c, u, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_i32gather_epi32(ia, src, 1), low)),
                _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_i32gather_epi32(ib, src, 1), low)), h);
        }
        horizontalPortable(src, c, vecEnd, h);
        return;
    }
    const auto blocks = static_cast<std::size_t>(c.padded / kBlockColumns);
    for (std::size_t blk = 0; blk < blocks; ++blk) {
        __m512i a;
        __m512i b;
        windowBytes(src, c, blk, &a, &b);
        const std::size_t k = kBlockElements * blk;
        rowValues16(c, k, quarterToFloats<0>(a), quarterToFloats<0>(b), h);
        rowValues16(c, k + 16, quarterToFloats<1>(a), quarterToFloats<1>(b), h);
        rowValues16(c, k + 32, quarterToFloats<2>(a), quarterToFloats<2>(b), h);
    }
}

// v = r0 * h1 + r1 * h2 for elements k .. k + 15, rounded to nearest (ties to even),
// as ints; the lanes within 2^-12 of a half (beyond `limit`) set bits in *far.
IMAGING_TARGET_AVX512 inline __m512i vertical16(const float* h1, const float* h2, __m512 r0,
                                                __m512 r1, const float* limit, int k,
                                                __mmask16* far) {
    const __m512 v =
        _mm512_fmadd_ps(r0, _mm512_loadu_ps(h1 + k), _mm512_mul_ps(r1, _mm512_loadu_ps(h2 + k)));
    const __m512 r = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 dist = _mm512_abs_ps(_mm512_sub_ps(v, r));
    *far = _mm512_cmp_ps_mask(dist, _mm512_loadu_ps(limit + k), _CMP_GT_OQ);
    return _mm512_cvttps_epi32(r);
}

// Sixty-four elements a step: four vectors of ints packed into 64 bytes in order.
IMAGING_TARGET_AVX512 void verticalAvx512(const float* h1, const float* h2, float r0, float r1,
                                          const float* limit, const RowJob& job) {
    const __m512 vr0 = _mm512_set1_ps(r0);
    const __m512 vr1 = _mm512_set1_ps(r1);
    // After the two packs (which work within 128-bit lanes) dword j of the result holds
    // elements 4j.. of vector j % 4, lane j / 4: gather them back into order.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const int n = job.cols->elements;
    std::uint8_t* out = job.out;
    for (int k = 0; k < n; k += 64) {
        __mmask16 far[4];
        const __m512i q0 = vertical16(h1, h2, vr0, vr1, limit, k, &far[0]);
        const __m512i q1 = vertical16(h1, h2, vr0, vr1, limit, k + 16, &far[1]);
        const __m512i q2 = vertical16(h1, h2, vr0, vr1, limit, k + 32, &far[2]);
        const __m512i q3 = vertical16(h1, h2, vr0, vr1, limit, k + 48, &far[3]);
        // Saturating packs: a value a hair below 0 or above 255 lands on 0 or 255.
        const __m512i bytes = _mm512_permutexvar_epi32(
            order, _mm512_packus_epi16(_mm512_packs_epi32(q0, q1), _mm512_packs_epi32(q2, q3)));
        const __mmask64 store = n - k >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - k)) - 1;
        _mm512_mask_storeu_epi8(out + k, store, bytes);
        const std::uint64_t flags = std::uint64_t{far[0]} | (std::uint64_t{far[1]} << 16) |
                                    (std::uint64_t{far[2]} << 32) | (std::uint64_t{far[3]} << 48);
        if (flags != 0) fixElements(job, k, flags);
    }
}

IMAGING_TARGET_AVX512 void copyPointsAvx512(const std::uint8_t* src, const Columns& c,
                                            std::uint8_t* out) {
    if (!c.windowed) {
        copyPointsAvx2(src, c, out);
        return;
    }
    const int n = c.elements;
    for (int k = 0, blk = 0; k < n; k += kBlockElements, ++blk) {
        __m512i a;
        __m512i b;
        windowBytes(src, c, static_cast<std::size_t>(blk), &a, &b);
        const int left = std::min(kBlockElements, n - k);
        _mm512_mask_storeu_epi8(out + k, (__mmask64{1} << left) - 1, a);
    }
}

}  // namespace

ResizeKernels avx2ResizeKernels() {
    return {horizontalAvx2, verticalAvx2, copyPointsAvx2};
}

ResizeKernels avx512ResizeKernels() {
    return {horizontalAvx512, verticalAvx512, copyPointsAvx512};
}

#endif  // IMAGING_HAVE_X86_KERNELS

}  // namespace imaging::detail
