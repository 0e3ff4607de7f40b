// The pieces of the area reduction shared by its driver (area_reduce.cpp) and its vector
// kernels (area_reduce_x86.cpp). See area_reduce.cpp for why the result is exact.
//
// Values are kept per element, in the order of the bytes in a row: element k is channel
// k % 3 of pixel k / 3.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging::detail {

// The sums of one destination row are divided by the area of a destination pixel, n;
// (sum + n / 2) / n rounds the mean to the nearest integer, halves up.
struct AreaDivisor {
    std::uint64_t n = 1;
    std::uint64_t half = 0;  // n / 2

    explicit AreaDivisor(std::uint64_t area) : n(area), half(area / 2) {}

    std::uint8_t round(std::uint64_t sum) const noexcept {
        return static_cast<std::uint8_t>((sum + half) / n);
    }
};

// The vector kernels of the general sums come in two widths:
//  * 16-bit accumulators while a column of them stays below 2^15 (the weights of the
//    source rows of one destination row add up to at most 128), for areas up to 2^14:
//    every neat scale (1.25, 1.5, 1.75, 3) is one of these. The column weights then fit
//    16 bits too, the sums stay below 2^24, where floats are exact, and a float quotient
//    is off by less than 2.3e-5 (ShortQuotient in area_reduce_x86.cpp), nearer than any
//    mean comes to a rounding boundary (0.5 / n).
//  * 32-bit accumulators for areas up to 2^23: sums stay below 2^31 (255.5 * 2^23), and
//    the float quotient is put right by the remainder. That covers every likely screen
//    (3841 x 2161 to 1920 x 1080 is 8,300,401).
inline constexpr std::int64_t kMaxShortArea = std::int64_t{1} << 14;
inline constexpr std::int64_t kMaxShortRowSpan = 128;
inline constexpr std::int64_t kMaxVectorArea = std::int64_t{1} << 23;

// Which source pixels each destination column sums, and with what weights: column x
// takes `taps` pixels, the element offsets of their first channels in offset[x * taps ..]
// and their weights in weight[x * taps ..]. A column with fewer pixels repeats its last
// offset with weight 0, so that every read stays where a real one reads.
//
// The 16-bit kernels take the taps two at a time (pixels first + 2p and first + 2p + 1,
// read whether real or not, the weight of one that is not being 0) for two columns at a
// time, one in each half of a vector: pairWeight[8 * (b * pairs + p) + 4 * j + lane]
// holds the weights of taps 2p and 2p + 1 of column 2b + j (the first in the low 16
// bits), the same in each of the four lanes, so that a step loads them as they are.
struct AreaColumns {
    int count = 0;  // destination columns
    int taps = 0;
    int pairs = 0;  // (taps + 1) / 2
    std::vector<std::int32_t> offset;
    std::vector<std::uint32_t> weight;
    std::vector<std::uint32_t> pairWeight;
};

// The spare elements past the end of an accumulator row: a 32-bit step reads four
// elements for a pixel's three, a 16-bit step eight from the start of each tap pair.
inline int accumulatorSlack(const AreaColumns& cols) {
    return 6 * cols.pairs + 8;
}

// ---------------------------------------------------------------------------------
// Halving (a source of exactly twice the width and height). For destination element k
// (channel c of pixel x), sums[k] = src[6x + c] + src[6x + 3 + c]: the two source
// pixels of that row. A destination row is then (upper sums + lower sums + 2) / 4.

// Sums of destination columns [from, width) of one source row.
void halfSumsPortable(const std::uint8_t* src, int from, int width, std::uint16_t* sums);
// Destination columns [from, width) from the upper row's sums and the lower source row.
void halfRowPortable(const std::uint16_t* upper, const std::uint8_t* src, int from, int width,
                     std::uint8_t* out);
// Both with AVX2: sixteen destination pixels a step, the rest by the portable loops.
void halfSumsAvx2(const std::uint8_t* src, int width, std::uint16_t* sums);
void halfRowAvx2(const std::uint16_t* upper, const std::uint8_t* src, int width, std::uint8_t* out);

// ---------------------------------------------------------------------------------
// Any other size: source rows are summed into rows of accumulators (one per source
// element), each with its weight; a finished accumulator row is summed across by the
// column table and divided.

// acc[k] (+)= weight * src[k] for k < elements; `fresh` overwrites instead of adding.
void accumulatePortable(std::uint64_t* acc, const std::uint8_t* src, int elements,
                        std::uint32_t weight, bool fresh);
void accumulateAvx2(std::uint16_t* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh);
void accumulateAvx2(std::uint32_t* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh);

// Destination columns [from, cols.count) of a finished accumulator row.
void finishRowPortable(const std::uint64_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                       int from, std::uint8_t* out);
void finishRowPortable(const std::uint32_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                       int from, std::uint8_t* out);
void finishRowPortable(const std::uint16_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                       int from, std::uint8_t* out);
// The same for all columns with AVX2, in the two widths described above.
void finishRowAvx2(const std::uint16_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                   std::uint8_t* out);
void finishRowAvx2(const std::uint32_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                   std::uint8_t* out);

}  // namespace imaging::detail
