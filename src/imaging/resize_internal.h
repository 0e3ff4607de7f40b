// The pieces of the general bilinear resize shared by its driver (resize.cpp) and its
// vector kernels (resize_x86.cpp). See resize.cpp for why the result is exact.
//
// Values are kept per element: element k of a tile is channel k % 3 of its column k / 3,
// the order of the bytes in a row, so the kernels work on plain arrays and the last
// step stores bytes in place without moving pixels around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace imaging::detail {

// Where one destination column (or row) samples the source: the two neighbours and
// their weights, computed exactly as the rule states.
struct Sample {
    int i0 = 0;
    int i1 = 0;
    double r0 = 1;
    double r1 = 0;
};

Sample sampleAt(double factor, int i, int srcSize);
// A weight with at most 7 binary places keeps every float product and sum exact.
bool isShort(double r1);

// Lanes whose float value lies within this distance of k + 1/2 are recomputed exactly.
inline constexpr float kNearHalf = 0.5f - 0x1p-12f;
inline constexpr float kNever = std::numeric_limits<float>::infinity();

// Columns per window block of the byte-permute kernels, and the bytes a window spans.
inline constexpr int kBlockColumns = 16;
inline constexpr int kWindowBytes = 128;
// Per-element arrays end with this many spare elements, so that a vector step that
// starts inside the tile may read (never use) a little past it.
inline constexpr int kSlackElements = 64;

// The destination columns of one tile.
struct Columns {
    int count = 0;             // columns in the tile
    int padded = 0;            // count rounded up to kBlockColumns; extra columns repeat the last
    int elements = 0;          // 3 * count: the elements that are stored
    int gatherSafe = 0;        // leading elements whose 4-byte reads stay inside a source row
    std::size_t rowBytes = 0;  // the source's stride
    bool pointSampled = true;  // every column takes its left neighbour, weight 1
    std::vector<Sample> at;    // per column
    std::vector<std::int32_t> offA;  // per element: byte of the left and right neighbour
    std::vector<std::int32_t> offB;
    std::vector<float> w0;  // per element: the two weights
    std::vector<float> w1;
    std::vector<float> limitExactRow;    // per element: flag above this, when the row is exact
    std::vector<float> limitInexactRow;  // the same, when it is not
    // Windows for the byte-permute kernels: per block of kBlockColumns columns, the first
    // source byte of a kWindowBytes window holding both neighbours of every element, the
    // bytes to load (so that no read passes the row), and each element's two neighbours
    // within it. Only when every block fits (enlargements, shrinks down to about 1/2.6).
    bool windowed = false;
    std::vector<std::int32_t> windowStart;
    std::vector<std::uint64_t> windowLoad;  // two masks per block: bytes 0-63, 64-127
    std::vector<std::uint8_t> windowA;      // 64 per block (48 used)
    std::vector<std::uint8_t> windowB;
};

void buildColumns(Columns& c, double wfactor, int srcWidth, std::size_t srcStride, int first,
                  int count, bool windows);

// One destination row of one tile.
struct RowJob {
    const Columns* cols;
    Sample row;
    const std::uint8_t* src0;  // source rows y0 and y1
    const std::uint8_t* src1;
    std::uint8_t* out;  // the tile's first byte in the destination row
};

// Recomputes, by the literal formula in long double, the elements of `flags` (bit i:
// element k + i).
void fixElements(const RowJob& job, int k, std::uint64_t flags);

// Kernels. horizontal: the row values h of one source row for elements [0, elements)
// (padding included); vertical: the destination bytes of a row from the row values of
// its two source rows; copyPoints: a row that is a plain sample of one source row.
using HorizontalKernel = void (*)(const std::uint8_t* src, const Columns& c, float* h);
using VerticalKernel = void (*)(const float* h1, const float* h2, float r0, float r1,
                                const float* limit, const RowJob& job);
using CopyKernel = void (*)(const std::uint8_t* src, const Columns& c, std::uint8_t* out);

struct ResizeKernels {
    HorizontalKernel horizontal;
    VerticalKernel vertical;
    CopyKernel copyPoints;
};

void horizontalPortable(const std::uint8_t* src, const Columns& c, int from, float* h);
void verticalPortable(const float* h1, const float* h2, float r0, float r1, const float* limit,
                      const RowJob& job, int from);
void copyPointsPortable(const std::uint8_t* src, const Columns& c, int from, std::uint8_t* out);

ResizeKernels avx2ResizeKernels();
ResizeKernels avx512ResizeKernels();

}  // namespace imaging::detail
