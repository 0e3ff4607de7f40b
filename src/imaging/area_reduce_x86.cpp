// Vector kernels of the area reduction (see area_reduce.cpp and area_reduce_internal.h).
//
// Halving: a destination element is the sum of two source bytes three apart (the same
// channel of two neighbouring pixels). A byte shuffle sets each such pair side by side
// and a multiply-add of bytes by 1 sums the pairs into 16-bit lanes, so the blue, green
// and red bytes never need sorting out: a step makes 48 elements (16 pixels) from 96
// source bytes and stores them in place.
//
// Other sizes: each source row is widened to the accumulators' lanes, multiplied by its
// weight and added. A destination row then takes two pixels a vector (four 32-bit lanes
// each, the fourth unused): with 16-bit accumulators, two taps at a time by one
// multiply-add of 16-bit pairs, their values set side by side by a byte shuffle; with
// 32-bit ones, one multiply per tap. Then the float quotient, and the bytes are packed
// and squeezed back to three a pixel.

#include <array>
#include <cstring>

#include "area_reduce_internal.h"
#include "simd.h"

namespace imaging::detail {

#if IMAGING_HAVE_X86_KERNELS

namespace {

// ---------------------------------------------------------------------------------
// Halving

// A step's 48 elements go in six groups of eight. Group g reads two 16-byte windows of
// the step's 96 source bytes, at lo[g] and hi[g]; the masks of vector v (groups 2v and
// 2v + 1, one per 128-bit lane) pick each element's two bytes from them (-128 picks
// nothing, the other window has it).
struct HalfSteps {
    std::array<int, 6> lo{};
    std::array<int, 6> hi{};
    std::array<std::array<std::int8_t, 32>, 3> fromLo{};
    std::array<std::array<std::int8_t, 32>, 3> fromHi{};
};

constexpr HalfSteps makeHalfSteps() {
    HalfSteps s;
    // Element k (channel k % 3 of pixel k / 3) sums source bytes left(k) and left(k) + 3.
    auto left = [](int k) { return 6 * (k / 3) + k % 3; };
    for (int g = 0; g < 6; ++g) {
        const int lo = left(8 * g);
        const int hi = left(8 * g + 7) + 3 - 15;
        s.lo[static_cast<std::size_t>(g)] = lo;
        s.hi[static_cast<std::size_t>(g)] = hi;
        auto& fromLo = s.fromLo[static_cast<std::size_t>(g / 2)];
        auto& fromHi = s.fromHi[static_cast<std::size_t>(g / 2)];
        for (int p = 0; p < 8; ++p) {
            for (int side = 0; side < 2; ++side) {
                const int byte = left(8 * g + p) + 3 * side;
                const auto at = static_cast<std::size_t>(16 * (g % 2) + 2 * p + side);
                const bool inLo = byte - lo < 16;
                fromLo[at] = static_cast<std::int8_t>(inLo ? byte - lo : -128);
                fromHi[at] = static_cast<std::int8_t>(inLo ? -128 : byte - hi);
            }
        }
    }
    return s;
}

constexpr HalfSteps kHalf = makeHalfSteps();

// Sixteen bytes from each address, the first in the low lane.
IMAGING_TARGET_AVX2 inline __m256i loadTwo(const void* lane0, const void* lane1) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane0));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

struct HalfMasks {
    __m256i fromLo[3];
    __m256i fromHi[3];
};

IMAGING_TARGET_AVX2 inline HalfMasks halfMasks() {
    HalfMasks m;
    for (std::size_t v = 0; v < 3; ++v) {
        m.fromLo[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kHalf.fromLo[v].data()));
        m.fromHi[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kHalf.fromHi[v].data()));
    }
    return m;
}

// Pair sums of elements 16v .. 16v + 15 of the step at p.
IMAGING_TARGET_AVX2 inline __m256i pairSums(const std::uint8_t* p, int v, const HalfMasks& m) {
    const auto g = static_cast<std::size_t>(2 * v);
    const __m256i lo = loadTwo(p + kHalf.lo[g], p + kHalf.lo[g + 1]);
    const __m256i hi = loadTwo(p + kHalf.hi[g], p + kHalf.hi[g + 1]);
    const __m256i pairs =
        _mm256_or_si256(_mm256_shuffle_epi8(lo, m.fromLo[v]), _mm256_shuffle_epi8(hi, m.fromHi[v]));
    return _mm256_maddubs_epi16(pairs, _mm256_set1_epi8(1));
}

// ---------------------------------------------------------------------------------
// Sums

// Sixteen source bytes as 16-bit (eight of them: two vectors) or 32-bit lanes (four).
IMAGING_TARGET_AVX2 inline void widen(const std::uint8_t* src, __m256i* v, std::uint16_t*) {
    v[0] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    v[1] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)));
}
IMAGING_TARGET_AVX2 inline void widen(const std::uint8_t* src, __m256i* v, std::uint32_t*) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    v[0] = _mm256_cvtepu8_epi32(bytes);
    v[1] = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes));
}
IMAGING_TARGET_AVX2 inline __m256i plus(__m256i a, __m256i b, std::uint16_t*) {
    return _mm256_add_epi16(a, b);
}
IMAGING_TARGET_AVX2 inline __m256i plus(__m256i a, __m256i b, std::uint32_t*) {
    return _mm256_add_epi32(a, b);
}

// How a source row is weighted: not at all (weight 1), by a 16-bit multiply (for 32-bit
// lanes a multiply-add of 16-bit pairs, the high half of each lane being 0: one step
// where a 32-bit multiply takes two), or by a 32-bit multiply (weights from 2^15).
enum class Times { One, Short, Wide };

template <bool kFresh, Times kTimes, typename Acc>
IMAGING_TARGET_AVX2 void accumulateSteps(Acc* acc, const std::uint8_t* src, int elements,
                                         std::uint32_t weight) {
    constexpr int kStep = sizeof(Acc) == 2 ? 32 : 16;  // two vectors of accumulators
    const __m256i w = sizeof(Acc) == 2 ? _mm256_set1_epi16(static_cast<short>(weight))
                                       : _mm256_set1_epi32(static_cast<int>(weight));
    Acc* const tag = nullptr;
    int k = 0;
    for (; k + kStep <= elements; k += kStep) {
        __m256i v[2];
        widen(src + k, v, tag);
        auto* at = reinterpret_cast<__m256i*>(acc + k);
        for (int i = 0; i < 2; ++i) {
            if constexpr (kTimes == Times::Short && sizeof(Acc) == 2) {
                v[i] = _mm256_mullo_epi16(v[i], w);
            } else if constexpr (kTimes == Times::Short) {
                v[i] = _mm256_madd_epi16(v[i], w);
            } else if constexpr (kTimes == Times::Wide) {
                v[i] = _mm256_mullo_epi32(v[i], w);
            }
            if constexpr (!kFresh) v[i] = plus(v[i], _mm256_loadu_si256(at + i), tag);
            _mm256_storeu_si256(at + i, v[i]);
        }
    }
    for (; k < elements; ++k) acc[k] = static_cast<Acc>((kFresh ? 0 : acc[k]) + weight * src[k]);
}

template <bool kFresh, typename Acc>
IMAGING_TARGET_AVX2 void accumulateWeighted(Acc* acc, const std::uint8_t* src, int elements,
                                            std::uint32_t weight) {
    if (weight == 1) {
        accumulateSteps<kFresh, Times::One>(acc, src, elements, weight);
    } else if (sizeof(Acc) == 2 || weight < (1u << 15)) {
        accumulateSteps<kFresh, Times::Short>(acc, src, elements, weight);
    } else {
        accumulateSteps<kFresh, Times::Wide>(acc, src, elements, weight);
    }
}

template <typename Acc>
IMAGING_TARGET_AVX2 void accumulateAll(Acc* acc, const std::uint8_t* src, int elements,
                                       std::uint32_t weight, bool fresh) {
    if (fresh) {
        accumulateWeighted<true>(acc, src, elements, weight);
    } else {
        accumulateWeighted<false>(acc, src, elements, weight);
    }
}

IMAGING_TARGET_AVX2 void halfSumsSteps(const std::uint8_t* src, int width, std::uint16_t* sums) {
    const HalfMasks m = halfMasks();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p = src + 6 * x;
        auto* out = reinterpret_cast<__m256i*>(sums + 3 * x);
        for (int v = 0; v < 3; ++v) _mm256_storeu_si256(out + v, pairSums(p, v, m));
    }
    halfSumsPortable(src, x, width, sums);
}

IMAGING_TARGET_AVX2 void halfRowSteps(const std::uint16_t* upper, const std::uint8_t* src,
                                      int width, std::uint8_t* out) {
    const HalfMasks m = halfMasks();
    const __m256i two = _mm256_set1_epi16(2);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p = src + 6 * x;
        const auto* up = reinterpret_cast<const __m256i*>(upper + 3 * x);
        __m256i r[3];
        for (int v = 0; v < 3; ++v) {
            const __m256i sum = _mm256_add_epi16(pairSums(p, v, m), _mm256_loadu_si256(up + v));
            r[v] = _mm256_srli_epi16(_mm256_add_epi16(sum, two), 2);
        }
        // The packs work within 128-bit lanes: quarters 0 2 1 3 back in order.
        const __m256i first = _mm256_permute4x64_epi64(_mm256_packus_epi16(r[0], r[1]), 0xD8);
        const __m256i last = _mm256_permute4x64_epi64(_mm256_packus_epi16(r[2], r[2]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 32),
                         _mm256_castsi256_si128(last));
    }
    halfRowPortable(upper, src, x, width, out);
}

// ---------------------------------------------------------------------------------
// Finishing a row: two destination pixels a vector, x in lanes 0-2 and x + 1 in lanes
// 4-6 (lanes 3 and 7 hold whatever they hold; they are dropped).

// 32-bit accumulators: one multiply per tap. kTaps: the taps, 0 for any count.
template <int kTaps>
struct WideSums {
    const std::uint32_t* acc;
    const std::int32_t* offset;
    const std::uint32_t* weight;
    std::size_t taps;

    WideSums(const std::uint32_t* a, const AreaColumns& cols)
        : acc(a),
          offset(cols.offset.data()),
          weight(cols.weight.data()),
          taps(static_cast<std::size_t>(kTaps > 0 ? kTaps : cols.taps)) {}

    IMAGING_TARGET_AVX2 __m256i operator()(int x) const {
        const std::size_t at = static_cast<std::size_t>(x) * taps;
        const std::int32_t* off = offset + at;
        const std::uint32_t* w = weight + at;
        __m256i sum = _mm256_setzero_si256();
        for (std::size_t t = 0; t < taps; ++t) {
            const __m256i v = loadTwo(acc + off[t], acc + off[taps + t]);
            const __m256i wv =
                _mm256_blend_epi32(_mm256_set1_epi32(static_cast<int>(w[t])),
                                   _mm256_set1_epi32(static_cast<int>(w[taps + t])), 0xF0);
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(v, wv));
        }
        return sum;
    }
};

// (sum + n / 2) / n per lane, for sums below 2^31 - n. The float guess is within
// 3 * 2^-24 of the quotient relatively (three roundings), less than 2^-14 for a quotient
// of at most 256, so it truncates to the quotient or one of its neighbours; the
// remainder tells which.
struct WideQuotient {
    __m256i n, nLess1, half;
    __m256 inverse;

    IMAGING_TARGET_AVX2 explicit WideQuotient(const AreaDivisor& div)
        : n(_mm256_set1_epi32(static_cast<int>(div.n))),
          nLess1(_mm256_set1_epi32(static_cast<int>(div.n) - 1)),
          half(_mm256_set1_epi32(static_cast<int>(div.half))),
          inverse(_mm256_set1_ps(1.0f / static_cast<float>(div.n))) {}

    IMAGING_TARGET_AVX2 __m256i operator()(__m256i sum) const {
        const __m256i a = _mm256_add_epi32(sum, half);
        const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), inverse));
        const __m256i r = _mm256_sub_epi32(a, _mm256_mullo_epi32(q, n));
        const __m256i over = _mm256_cmpgt_epi32(r, nLess1);                   // -1: one more
        const __m256i under = _mm256_cmpgt_epi32(_mm256_setzero_si256(), r);  // -1: one less
        return _mm256_add_epi32(_mm256_sub_epi32(q, over), under);
    }
};

// 16-bit accumulators: two taps a multiply-add, their values set side by side per
// channel. kPairs: the pairs of taps, 0 for any count.
template <int kPairs>
struct ShortSums {
    const std::uint16_t* acc;
    const std::int32_t* offset;
    const std::uint32_t* pairWeight;
    std::size_t taps;
    int pairs;
    __m256i zip;  // from the six values of taps c and d to c0 d0 c1 d1 c2 d2, per lane

    IMAGING_TARGET_AVX2 ShortSums(const std::uint16_t* a, const AreaColumns& cols)
        : acc(a),
          offset(cols.offset.data()),
          pairWeight(cols.pairWeight.data()),
          taps(static_cast<std::size_t>(cols.taps)),
          pairs(kPairs > 0 ? kPairs : cols.pairs),
          zip(_mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -128, -128, -128, -128, 0, 1,
                               6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -128, -128, -128, -128)) {}

    IMAGING_TARGET_AVX2 __m256i operator()(int x) const {
        const auto column = static_cast<std::size_t>(x);
        const std::uint16_t* a = acc + offset[column * taps];
        const std::uint16_t* b = acc + offset[(column + 1) * taps];
        const std::uint32_t* w = pairWeight + 8 * (column / 2) * static_cast<std::size_t>(pairs);
        __m256i sum = _mm256_setzero_si256();
        for (int p = 0; p < pairs; ++p) {
            const __m256i v = _mm256_shuffle_epi8(loadTwo(a + 6 * p, b + 6 * p), zip);
            const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8 * p));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, wv));
        }
        return sum;
    }
};

// (sum + n / 2) / n per lane, for n up to kMaxShortArea (sums below 2^24, exact as
// floats): truncates (sum + n / 2 + 1/2) / n, which lies at least 0.5 / n >= 2^-15 from
// every whole number. The float value is within 2.3e-5 < 2^-15 of it: 1/n and the
// constant term each rounded once (2^-24 relatively, 256.5 * 2^-24 together), and the
// fused multiply-add rounded once (half a unit in the last place below 256, 2^-17).
struct ShortQuotient {
    __m256 inverse, bias;

    IMAGING_TARGET_AVX2 explicit ShortQuotient(const AreaDivisor& div)
        : inverse(_mm256_set1_ps(static_cast<float>(1.0 / static_cast<double>(div.n)))),
          bias(_mm256_set1_ps(static_cast<float>((static_cast<double>(div.half) + 0.5) /
                                                 static_cast<double>(div.n)))) {}

    IMAGING_TARGET_AVX2 __m256i operator()(__m256i sum) const {
        return _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), inverse, bias));
    }
};

// Destination pixels from 0 on, four a step; returns the first pixel not done.
template <typename Sums, typename Quotient>
IMAGING_TARGET_AVX2 int finishSteps(const Sums& sums, const Quotient& quotient, int width,
                                    std::uint8_t* out) {
    // Bytes 0-2 of each 4-byte pixel.
    const __m128i squeeze =
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i q01 = quotient(sums(x));                // pixels 0 | 1
        const __m256i q23 = quotient(sums(x + 2));            // pixels 2 | 3
        const __m256i words = _mm256_packus_epi32(q01, q23);  // 0 2 | 1 3
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i pixels = _mm_shuffle_epi8(
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)),
            squeeze);
        std::uint8_t* at = out + 3 * x;
        if (x + 6 <= width) {
            // Four bytes too many, all of pixels that a later step writes.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixels);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pixels);
            const int rest = _mm_extract_epi32(pixels, 2);
            std::memcpy(at + 8, &rest, 4);
        }
    }
    return x;
}

IMAGING_TARGET_AVX2 int finishWide(const std::uint32_t* acc, const AreaColumns& cols,
                                   const AreaDivisor& div, std::uint8_t* out) {
    const WideQuotient quotient(div);
    if (cols.taps == 2) return finishSteps(WideSums<2>(acc, cols), quotient, cols.count, out);
    if (cols.taps == 3) return finishSteps(WideSums<3>(acc, cols), quotient, cols.count, out);
    return finishSteps(WideSums<0>(acc, cols), quotient, cols.count, out);
}

IMAGING_TARGET_AVX2 int finishShort(const std::uint16_t* acc, const AreaColumns& cols,
                                    const AreaDivisor& div, std::uint8_t* out) {
    const ShortQuotient quotient(div);
    if (cols.pairs == 1) return finishSteps(ShortSums<1>(acc, cols), quotient, cols.count, out);
    return finishSteps(ShortSums<0>(acc, cols), quotient, cols.count, out);
}

}  // namespace

void halfSumsAvx2(const std::uint8_t* src, int width, std::uint16_t* sums) {
    halfSumsSteps(src, width, sums);
}

void halfRowAvx2(const std::uint16_t* upper, const std::uint8_t* src, int width,
                 std::uint8_t* out) {
    halfRowSteps(upper, src, width, out);
}

void accumulateAvx2(std::uint16_t* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh) {
    accumulateAll(acc, src, elements, weight, fresh);
}

void accumulateAvx2(std::uint32_t* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh) {
    accumulateAll(acc, src, elements, weight, fresh);
}

void finishRowAvx2(const std::uint16_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                   std::uint8_t* out) {
    finishRowPortable(acc, cols, div, finishShort(acc, cols, div, out), out);
}

void finishRowAvx2(const std::uint32_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                   std::uint8_t* out) {
    finishRowPortable(acc, cols, div, finishWide(acc, cols, div, out), out);
}

#endif  // IMAGING_HAVE_X86_KERNELS

}  // namespace imaging::detail
