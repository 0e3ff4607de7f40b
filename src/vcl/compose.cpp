/*
 * Widens 3-byte pixels to 32-bit ones and applies the key colour in the same pass. composeRow
 * takes the AVX2 loop where the processor has it and the plain loop elsewhere. The AVX2 loop
 * leaves the end of the row to portableFrom, so a change to the rule must be made in both.
 */
#include "compose.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VCL_X86 1
#endif

#include <cstring>

namespace vcl {

namespace {

// R 0x12, G 0x34, B 0x56 gives 0xFF123456. With alpha always 0xFF, two results are equal exactly
// when all three colour bytes are.
inline std::uint32_t opaque(const imaging::TRGBStr& p) {
    return 0xFF000000u | (std::uint32_t{p.R} << 16) | (std::uint32_t{p.G} << 8) | p.B;
}

// Handles pixels from up to n, with all pointers still at the row's start, so the AVX2 loop can
// hand over its tail.
void portableFrom(const imaging::TRGBStr* top, const imaging::TRGBStr* under, imaging::TRGBStr key,
                  ComposeMode mode, std::uint32_t* out, int from, int n) {
    const std::uint32_t k = opaque(key);
    for (int i = from; i < n; ++i) {
        const std::uint32_t t = opaque(top[i]);
        switch (mode) {
            case ComposeMode::Opaque:
                out[i] = t;
                break;
            case ComposeMode::OverUnderlay:
                out[i] = t == k ? opaque(under[i]) : t;
                break;
            case ComposeMode::KeyToClear:
                // Zero in all four bytes, since the painter takes these pixels as premultiplied.
                out[i] = t == k ? 0u : t;
                break;
        }
    }
}

#ifdef VCL_X86
// 8 pixels (24 bytes) at a time: each 12-byte half is spread into four 32-bit
// pixels by a byte shuffle. Loads read 16 bytes per half, so the loop stops while
// at least 4 bytes remain after the last half it reads.
__attribute__((target("avx2"))) inline __m256i load8(const imaging::TRGBStr* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    // The shuffle works within 16-byte lanes, so pixels 4 to 7, from byte 12 on, are loaded into
    // the upper lane.
    const __m256i raw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12)), 1);
    // An index of -1 writes a zero byte, which the OR below turns into alpha.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(raw, spread),
                           _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Contains AVX2 instructions whatever the build's target, so call it only after haveAvx2() returns
// true.
__attribute__((target("avx2"))) void composeAvx2(const imaging::TRGBStr* top,
                                                 const imaging::TRGBStr* under,
                                                 imaging::TRGBStr key, ComposeMode mode,
                                                 std::uint32_t* out, int n) {
    const __m256i k = _mm256_set1_epi32(static_cast<int>(opaque(key)));
    // For n = 20 the loop runs at i = 0 and 8 and leaves 4 pixels; for n = 9 it does not run at
    // all.
    int i = 0;
    // 8 pixels read 12 + 16 = 28 bytes from pixel i: need 3 * (n - i) >= 28.
    for (; i + 10 <= n; i += 8) {
        const __m256i t = load8(top + i);
        __m256i o = t;
        if (mode == ComposeMode::OverUnderlay) {
            // The comparison sets all bits of a matching pixel, so the bytewise blend takes whole
            // pixels.
            o = _mm256_blendv_epi8(t, load8(under + i), _mm256_cmpeq_epi32(t, k));
        } else if (mode == ComposeMode::KeyToClear) {
            o = _mm256_andnot_si256(_mm256_cmpeq_epi32(t, k), t);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), o);
    }
    portableFrom(top, under, key, mode, out, i, n);
}

bool haveAvx2() {
    // Asked once; initialising a static is thread-safe, which matters because rows may be composed
    // on several threads.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void composeRowPortable(const imaging::TRGBStr* top, const imaging::TRGBStr* under,
                        imaging::TRGBStr key, ComposeMode mode, std::uint32_t* out, int n) {
    portableFrom(top, under, key, mode, out, 0, n);
}

void composeRow(const imaging::TRGBStr* top, const imaging::TRGBStr* under, imaging::TRGBStr key,
                ComposeMode mode, std::uint32_t* out, int n) {
#ifdef VCL_X86
    if (haveAvx2()) {
        composeAvx2(top, under, key, mode, out, n);
        return;
    }
#endif
    portableFrom(top, under, key, mode, out, 0, n);
}

}  // namespace vcl
