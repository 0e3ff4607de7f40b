/*
 * Packs 4-byte pixels into 3 bytes by dropping each fourth byte, through one of three loops that
 * give the same output: pixel by pixel, SSSE3 or AVX2. The overload without a path asks for the
 * fastest one, which is worked out once per process, and passes it to the overload that
 * dispatches. The vector loops take whole steps and leave the remainder to the portable loop, so
 * any count works, including 0. Target attributes confine the newer instructions to those
 * functions, so the processor check must come before a call to them.
 */
#include "imaging/pixel_convert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCREENCHALK_X86 1
#else
#define SCREENCHALK_X86 0
#endif

namespace imaging {

namespace {

void convertPortable(const std::uint8_t* from, std::uint8_t* to, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        from += 4;
        to += 3;
    }
}

#if SCREENCHALK_X86

// Within every 16 bytes: the first three bytes of each of the four pixels, packed
// into the low 12 bytes; the top four bytes become zero.
#define SCREENCHALK_PACK_MASK 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1

__attribute__((target("ssse3"))) void convertSsse3(const std::uint8_t* from, std::uint8_t* to,
                                                   std::size_t count) noexcept {
    const __m128i pack = _mm_setr_epi8(SCREENCHALK_PACK_MASK);
    std::size_t i = 0;
    // A step reads exactly 64 bytes and writes exactly 48, so it never goes past either range.
    // With 20 pixels it runs once and leaves 4.
    for (; i + 16 <= count; i += 16, from += 64, to += 48) {
        const auto* in = reinterpret_cast<const __m128i*>(from);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
        auto* out = reinterpret_cast<__m128i*>(to);
        // 12 + 4 | 8 + 8 | 4 + 12 bytes of the four packed groups.
        _mm_storeu_si128(out + 0, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        // The first 4 bytes of b already went out behind a, so its other 8 move to the front and
        // the first 8 of c fill the upper half. The OR works because the shuffle zeroed the unused
        // bytes.
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    convertPortable(from, to, count - i);
}

// Eight pixels: the first three bytes of each, packed within each 128-bit lane, then
// the two lanes' 12 bytes joined into the low 24 bytes.
__attribute__((target("avx2"))) inline void convertEightAvx2(const std::uint8_t* in,
                                                             std::uint8_t* out) noexcept {
    const __m256i pack = _mm256_setr_epi8(SCREENCHALK_PACK_MASK, SCREENCHALK_PACK_MASK);
    // The byte shuffle cannot cross 128-bit lanes and leaves 32-bit groups 3 and 7 zero; this
    // order moves those two to the end.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
    // Stores of 16 and 8 bytes write just the 24 that belong to these pixels; one 32-byte store
    // would run 8 bytes past them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(p));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(p, 1));
}

__attribute__((target("avx2"))) void convertAvx2(const std::uint8_t* from, std::uint8_t* to,
                                                 std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32, from += 128, to += 96) {
        convertEightAvx2(from, to);
        convertEightAvx2(from + 32, to + 24);
        convertEightAvx2(from + 64, to + 48);
        convertEightAvx2(from + 96, to + 72);
    }
    // For 45 pixels, the loop above takes 32, this one 8, and the portable loop the last 5.
    for (; i + 8 <= count; i += 8, from += 32, to += 24) convertEightAvx2(from, to);
    convertPortable(from, to, count - i);
}

#undef SCREENCHALK_PACK_MASK

#endif  // SCREENCHALK_X86

}  // namespace

bool convertPathSupported(ConvertPath path) noexcept {
    switch (path) {
        case ConvertPath::Portable:
            return true;
#if SCREENCHALK_X86
        case ConvertPath::Ssse3:
            __builtin_cpu_init();
            return __builtin_cpu_supports("ssse3");
        case ConvertPath::Avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#else
        case ConvertPath::Ssse3:
        case ConvertPath::Avx2:
            return false;
#endif
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

ConvertPath fastestConvertPath() noexcept {
    // Initialised on the first call, and only once even when threads race; the tests run from
    // fastest to slowest.
    static const ConvertPath fastest = [] {
        if (convertPathSupported(ConvertPath::Avx2)) return ConvertPath::Avx2;
        if (convertPathSupported(ConvertPath::Ssse3)) return ConvertPath::Ssse3;
        return ConvertPath::Portable;
    }();
    return fastest;
}

void convertBgrxToBgr(ConvertPath path, const std::uint8_t* from, std::uint8_t* to,
                      std::size_t count) noexcept {
    switch (path) {
#if SCREENCHALK_X86
        case ConvertPath::Avx2:
            convertAvx2(from, to, count);
            return;
        case ConvertPath::Ssse3:
            convertSsse3(from, to, count);
            return;
#endif
        // Builds without the x86 kernels send every path here, so the output stays the same.
        default:
            convertPortable(from, to, count);
            return;
    }
}

void convertBgrxToBgr(const std::uint8_t* from, std::uint8_t* to, std::size_t count) noexcept {
    convertBgrxToBgr(fastestConvertPath(), from, to, count);
}

}  // namespace imaging
