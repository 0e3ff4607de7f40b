// Bilinear resize.
//
// The result must equal, byte for byte, a computation in which every named value is a
// double and every expression is evaluated with a 64-bit significand (long double).
// Doing that per pixel is slow, so the work is split:
//
//  * Per destination column and row (once per call, in long double, exactly as the
//    rule says): the two source neighbours and the two weights.
//  * Per channel of each pixel, in single-precision floats (vectorised, resize_x86.cpp):
//    the row values h = w0 * a + w1 * b of each source row that is needed (computed once
//    per source row and reused by the destination rows that share it), then
//    v = r0 * h1 + r1 * h2, rounded to the nearest integer with ties to even.
//
// Why that gives the exact bytes:
//  * When the column and row weights are multiples of 1/128 (integer factors, halves,
//    quarters, point samples), every product and sum is exact in float, in double and
//    in long double alike: the float v IS the extended value, ties included.
//  * Otherwise the float v is within 1e-4 of the extended value (each weight and
//    product is off by at most 2^-24 relative; about 1534 * 2^-24 in all). If v lies
//    further than 2^-12 from every k + 1/2, both round to the same byte. The few lanes
//    closer than that are recomputed in long double by the literal formula.
//
// Exactly twice the size on both sides has integer kernels of its own (resize_double.cpp).

#include "resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "error_texts.h"
#include "resize_internal.h"
#include "resize_paths.h"
#include "simd.h"
#include "transform_engine.h"

namespace imaging {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the pixel rules need long double with a 64-bit significand (x87 extended)");

std::uint8_t SetByte(long double aValue) noexcept {
    if (!(aValue > 0)) return 0;  // also NaN
    if (aValue >= 255) return 255;
    const int whole = static_cast<int>(aValue);  // 0..254: truncation is the floor here
    const long double rest = aValue - whole;     // exact
    if (rest > 0.5L || (rest == 0.5L && (whole & 1) != 0)) {
        return static_cast<std::uint8_t>(whole + 1);
    }
    return static_cast<std::uint8_t>(whole);
}

namespace detail {

Sample sampleAt(double factor, int i, int srcSize) {
    const double pos = static_cast<long double>(factor) * i;
    Sample s;
    // pos is never negative and always below srcSize (factor * (size - 1) stays more
    // than one rounding step below srcSize); the min only guards the reads.
    s.i0 = std::min(static_cast<int>(pos), srcSize - 1);
    s.i1 = s.i0 + 1 > srcSize - 1 ? s.i0 : s.i0 + 1;
    s.r1 = static_cast<long double>(pos) - s.i0;
    s.r0 = 1.0L - s.r1;
    return s;
}

bool isShort(double r1) {
    const double scaled = r1 * 128;
    return scaled == std::floor(scaled);
}

namespace {

// Columns handled per pass: bounds the working memory for very wide targets.
constexpr int kTileColumns = 1 << 14;

// One channel by the literal formula, in long double.
std::uint8_t exactChannel(const Sample& col, const Sample& row, const std::uint8_t* srcRow0,
                          const std::uint8_t* srcRow1, int channel) {
    const int a = srcRow0[3 * col.i0 + channel];
    const int b = srcRow0[3 * col.i1 + channel];
    const int c = srcRow1[3 * col.i0 + channel];
    const int d = srcRow1[3 * col.i1 + channel];
    const double v1 = static_cast<long double>(col.r0) * a + static_cast<long double>(col.r1) * b;
    const double v2 = static_cast<long double>(col.r0) * c + static_cast<long double>(col.r1) * d;
    return SetByte(static_cast<long double>(row.r0) * v1 + static_cast<long double>(row.r1) * v2);
}

// The window of one block of columns, if its neighbours span at most kWindowBytes.
bool buildWindow(Columns& c, int block) {
    const int firstCol = block * kBlockColumns;
    const auto first = static_cast<std::size_t>(3 * firstCol);
    const auto last = static_cast<std::size_t>(3 * (firstCol + kBlockColumns) - 1);
    const std::int32_t start = c.offA[first];
    const std::int32_t span = c.offB[last] + 1 - start;
    if (span > kWindowBytes) return false;
    const auto b = static_cast<std::size_t>(block);
    c.windowStart[b] = start;
    c.windowLoad[2 * b] = span >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1;
    c.windowLoad[2 * b + 1] = span <= 64    ? 0
                              : span >= 128 ? ~std::uint64_t{0}
                                            : (std::uint64_t{1} << (span - 64)) - 1;
    for (std::size_t e = 0; e < 3 * kBlockColumns; ++e) {
        c.windowA[64 * b + e] = static_cast<std::uint8_t>(c.offA[first + e] - start);
        c.windowB[64 * b + e] = static_cast<std::uint8_t>(c.offB[first + e] - start);
    }
    return true;
}

}  // namespace

void buildColumns(Columns& c, double wfactor, int srcWidth, std::size_t srcStride, int first,
                  int count, bool windows) {
    c.count = count;
    c.padded = (count + kBlockColumns - 1) / kBlockColumns * kBlockColumns;
    c.elements = 3 * count;
    const auto cols = static_cast<std::size_t>(c.padded);
    const std::size_t n = 3 * cols + kSlackElements;
    c.at.resize(cols);
    c.offA.assign(n, 0);
    c.offB.assign(n, 0);
    c.w0.assign(n, 0);
    c.w1.assign(n, 0);
    c.limitExactRow.assign(n, kNever);
    c.limitInexactRow.assign(n, kNever);
    c.pointSampled = true;
    for (std::size_t j = 0; j < cols; ++j) {
        const bool real = j < static_cast<std::size_t>(count);
        const Sample s =
            real ? sampleAt(wfactor, first + static_cast<int>(j), srcWidth) : c.at[j - 1];
        c.at[j] = s;
        const bool exact = isShort(s.r1);
        if (s.r1 != 0) c.pointSampled = false;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const std::size_t k = 3 * j + ch;
            c.offA[k] = 3 * s.i0 + static_cast<std::int32_t>(ch);
            c.offB[k] = 3 * s.i1 + static_cast<std::int32_t>(ch);
            c.w0[k] = static_cast<float>(s.r0);
            c.w1[k] = static_cast<float>(s.r1);
            c.limitExactRow[k] = real && !exact ? kNearHalf : kNever;
            c.limitInexactRow[k] = real ? kNearHalf : kNever;
        }
    }
    // The slack repeats the last element, so that reads stay where the last one reads.
    for (std::size_t k = 3 * cols; k < n; ++k) {
        c.offA[k] = c.offA[3 * cols - 1];
        c.offB[k] = c.offB[3 * cols - 1];
    }
    // Offsets never decrease, so the safe elements are a prefix.
    int safe = 0;
    while (safe < 3 * c.padded &&
           static_cast<std::size_t>(c.offB[static_cast<std::size_t>(safe)]) + 4 <= srcStride) {
        ++safe;
    }
    c.gatherSafe = safe;
    c.rowBytes = srcStride;

    c.windowed = false;
    if (!windows) return;
    const auto blocks = cols / kBlockColumns;
    c.windowStart.resize(blocks);
    c.windowLoad.resize(2 * blocks);
    c.windowA.assign(64 * blocks, 0);
    c.windowB.assign(64 * blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        if (!buildWindow(c, static_cast<int>(b))) return;
    }
    c.windowed = true;
}

void fixElements(const RowJob& job, int k, std::uint64_t flags) {
    while (flags != 0) {
        const int e = k + __builtin_ctzll(flags);
        flags &= flags - 1;
        if (e >= job.cols->elements) break;
        job.out[e] = exactChannel(job.cols->at[static_cast<std::size_t>(e / 3)], job.row, job.src0,
                                  job.src1, e % 3);
    }
}

// ---------------------------------------------------------------------------------
// Portable kernels.

void horizontalPortable(const std::uint8_t* src, const Columns& c, int from, float* h) {
    const int n = 3 * c.padded;
    for (int k = from; k < n; ++k) {
        const auto u = static_cast<std::size_t>(k);
        h[u] = c.w0[u] * src[c.offA[u]] + c.w1[u] * src[c.offB[u]];
    }
}

namespace {

// Rounds 0 <= v < 2^22 to the nearest integer, ties to even: adding 1.5 * 2^23 leaves
// no binary places, and the default rounding is to nearest even.
inline float roundToEven(float v) {
    constexpr float kShift = 12582912.0f;
    return (v + kShift) - kShift;
}

}  // namespace

void verticalPortable(const float* h1, const float* h2, float r0, float r1, const float* limit,
                      const RowJob& job, int from) {
    const int n = job.cols->elements;
    for (int k = from; k < n; ++k) {
        const float v = r0 * h1[k] + r1 * h2[k];
        const float r = roundToEven(v);
        job.out[k] = static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
        if (std::fabs(v - r) > limit[k]) fixElements(job, k, 1);
    }
}

void copyPointsPortable(const std::uint8_t* src, const Columns& c, int from, std::uint8_t* out) {
    for (int k = from; k < c.elements; ++k) out[k] = src[c.offA[static_cast<std::size_t>(k)]];
}

namespace {

void horizontalPortableAll(const std::uint8_t* src, const Columns& c, float* h) {
    horizontalPortable(src, c, 0, h);
}
void verticalPortableAll(const float* h1, const float* h2, float r0, float r1, const float* limit,
                         const RowJob& job) {
    verticalPortable(h1, h2, r0, r1, limit, job, 0);
}
void copyPointsPortableAll(const std::uint8_t* src, const Columns& c, std::uint8_t* out) {
    copyPointsPortable(src, c, 0, out);
}

ResizeKernels kernelsFor(Isa isa) {
#if IMAGING_HAVE_X86_KERNELS
    if (isa == Isa::Avx512) return avx512ResizeKernels();
    if (isa == Isa::Avx2) return avx2ResizeKernels();
#else
    (void)isa;
#endif
    return {horizontalPortableAll, verticalPortableAll, copyPointsPortableAll};
}

// ---------------------------------------------------------------------------------

// Per worker thread: the row values of the last two source rows it used.
struct Band {
    std::vector<float> h[2];
    int key[2] = {-1, -1};
};

// The working arrays of a call.
struct Scratch {
    Columns cols;
    Band bands[2];
};

// Widest tile whose working arrays (some 0.4 MB) are kept for the next call.
constexpr int kKeptScratchColumns = 4096;

// Empties the working arrays at the end of a call when asked to.
struct ScratchRelease {
    Scratch& scratch;
    bool release;
    ~ScratchRelease() {
        if (release) scratch = Scratch();
    }
};

struct Job {
    const Raster* src;
    Raster* dst;
    const Columns* cols;
    int first;  // destination column of the tile's column 0
    double hfactor;
    ResizeKernels kernels;
};

// The row values of source row y, computed unless one of the band's slots holds them;
// a slot holding `keep` is not reused.
const float* rowValues(const Job& job, Band& band, int y, int keep) {
    for (int k = 0; k < 2; ++k) {
        if (band.key[k] == y) return band.h[k].data();
    }
    int slot = band.key[0] <= band.key[1] ? 0 : 1;
    if (band.key[slot] == keep) slot = 1 - slot;
    job.kernels.horizontal(job.src->scanLine(y), *job.cols, band.h[slot].data());
    band.key[slot] = y;
    return band.h[slot].data();
}

void resizeRows(const Job& job, Band& band, int firstRow, int lastRow) {
    const Columns& c = *job.cols;
    const int srcHeight = job.src->height();
    for (int iy = firstRow; iy < lastRow; ++iy) {
        const Sample row = sampleAt(job.hfactor, iy, srcHeight);
        const RowJob rj{&c, row, job.src->scanLine(row.i0), job.src->scanLine(row.i1),
                        job.dst->scanLine(iy) + 3 * static_cast<std::size_t>(job.first)};
        const bool single = row.r1 == 0;  // v = 1 * h1 + 0 * h2 = h1
        if (single && c.pointSampled) {
            job.kernels.copyPoints(rj.src0, c, rj.out);
            continue;
        }
        const float* h1 = rowValues(job, band, row.i0, single ? -1 : row.i1);
        const float* h2 = single ? h1 : rowValues(job, band, row.i1, row.i0);
        const float* limit = isShort(row.r1) ? c.limitExactRow.data() : c.limitInexactRow.data();
        job.kernels.vertical(h1, h2, static_cast<float>(row.r0), static_cast<float>(row.r1), limit,
                             rj);
    }
}

}  // namespace

void resizeInto(const Raster& Bitmap, int Width, int Height, Engine engine, Raster& out) {
    const int SrcWidth = Bitmap.width();
    const int SrcHeight = Bitmap.height();
    // The ratios come first: a zero side is a division by zero (0 / 0 when the source
    // side is empty too), reported before anything is made.
    if (Width == 0) throw Error(SrcWidth == 0 ? texts::kInvalidOperation : texts::kDivisionByZero);
    if (Height == 0) {
        throw Error(SrcHeight == 0 ? texts::kInvalidOperation : texts::kDivisionByZero);
    }
    if (Bitmap.empty()) throw Error(texts::kEmptySource);
    requireRasterSize(Width, Height);
    const double wfactor = static_cast<long double>(SrcWidth) / Width;
    const double hfactor = static_cast<long double>(SrcHeight) / Height;
#if !IMAGING_HAVE_X86_KERNELS
    engine.isa = Isa::Portable;
#endif

    try {
        out.resizeForOverwrite(Width, Height);
        if (isExactDouble(SrcWidth, SrcHeight, Width, Height)) {
            resizeDouble(Bitmap, out, engine);
            return;
        }
        const int tile = std::min(Width, kTileColumns);
        const auto lanes = static_cast<std::size_t>(
            3 * ((tile + kBlockColumns - 1) / kBlockColumns * kBlockColumns) + kSlackElements);
        // The working arrays stay with the calling thread from one call to the next: a
        // heap that has handed its free pages back would otherwise fault them in again.
        // Those for very wide targets are let go after the call.
        thread_local Scratch scratch;
        const ScratchRelease release{scratch, tile > kKeptScratchColumns};
        Columns& cols = scratch.cols;
        Band(&bands)[2] = scratch.bands;
        for (int b = 0; b < 2; ++b) {
            bands[b].h[0].assign(lanes, 0);
            bands[b].h[1].assign(lanes, 0);
        }
        const ResizeKernels kernels = kernelsFor(engine.isa);
        for (int first = 0; first < Width; first += tile) {
            const int count = std::min(tile, Width - first);
            buildColumns(cols, wfactor, SrcWidth, Bitmap.stride(), first, count,
                         engine.isa == Isa::Avx512);
            const Job job{&Bitmap, &out, &cols, first, hfactor, kernels};
            for (Band& b : bands) b.key[0] = b.key[1] = -1;
            // Plain samples of whole rows (an integer shrink) cost a fraction of a pixel
            // of the general case.
            const bool copiesOnly = cols.pointSampled && hfactor == std::floor(hfactor);
            const std::int64_t work = std::int64_t{count} * Height / (copiesOnly ? 4 : 1);
            forRowChunks(Height, work, engine, [&](int firstRow, int lastRow, int worker) {
                resizeRows(job, bands[worker], firstRow, lastRow);
            });
        }
    } catch (const std::bad_alloc&) {
        throw Error(texts::kOutOfMemory);
    }
}

Raster resize(const Raster& Bitmap, int Width, int Height, Engine engine) {
    Raster out;
    resizeInto(Bitmap, Width, Height, engine, out);
    return out;
}

}  // namespace detail

Raster BitmapResize_Bilinear(const Raster& Bitmap, int Width, int Height) {
    return detail::resize(Bitmap, Width, Height, detail::bestEngine());
}

}  // namespace imaging
