// Bilinear resize.
//
// The result must equal, byte for byte, a computation in which every named value is a
// double and every expression is evaluated with a 64-bit significand (long double).
// Doing that per pixel is slow, so the work is split:
//
//  * Per destination column and row (once per call, in long double, exactly as the
//    rule says): the two source neighbours and the two weights.
//  * Per pixel, in single-precision floats (vectorised): the row values
//    h = w0 * a + w1 * b of each source row that is needed (computed once per source
//    row and reused by the destination rows that share it), then v = r0 * h1 + r1 * h2,
//    rounded to the nearest integer with ties to even.
//
// Why that gives the exact bytes:
//  * When the column and row weights are multiples of 1/128 (integer factors, halves,
//    quarters, point samples), every product and sum is exact in float, in double and
//    in long double alike: the float v IS the extended value, ties included.
//  * Otherwise the float v is within 1e-4 of the extended value (each weight and
//    product is off by at most 2^-24 relative; about 1534 * 2^-24 in all). If v lies
//    further than 2^-12 from every k + 1/2, both round to the same byte. The few lanes
//    closer than that are recomputed in long double by the literal formula.

#include "resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "error_texts.h"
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

namespace {

using detail::Engine;
using detail::Isa;

// Columns handled per pass: bounds the working memory for very wide targets.
constexpr int kTileColumns = 1 << 14;
// Lanes whose float value lies within this distance of k + 1/2 are recomputed exactly.
constexpr float kNearHalf = 0.5f - 0x1p-12f;
constexpr float kNever = std::numeric_limits<float>::infinity();

// Where one destination column (or row) samples the source: the two neighbours and
// their weights, computed exactly as the rule states.
struct Sample {
    int i0 = 0;
    int i1 = 0;
    double r0 = 1;
    double r1 = 0;
};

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

// A weight with at most 7 binary places keeps every float product and sum exact.
bool isShort(double r1) {
    const double scaled = r1 * 128;
    return scaled == std::floor(scaled);
}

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

// The destination columns of one tile. Per-lane arrays hold four floats per column
// (blue, green, red and an unused lane) to match the row-value layout.
struct Columns {
    int count = 0;
    int padded = 0;            // count rounded up to 8; the extra columns repeat the last one
    int gatherSafe = 0;        // leading columns whose 4-byte reads stay inside a source row
    bool pointSampled = true;  // every column takes its left neighbour, weight 1
    std::vector<Sample> at;
    std::vector<std::int32_t> offA;  // byte offsets of the two neighbours in a row
    std::vector<std::int32_t> offB;
    std::vector<float> w0;  // per lane
    std::vector<float> w1;
    std::vector<float> limitExactRow;    // per lane: flag above this, when the row is exact
    std::vector<float> limitInexactRow;  // per lane: the same, when it is not
};

void buildColumns(Columns& c, double wfactor, int srcWidth, std::size_t srcStride, int first,
                  int count) {
    c.count = count;
    c.padded = (count + 7) & ~7;
    const auto n = static_cast<std::size_t>(c.padded);
    c.at.resize(n);
    c.offA.resize(n);
    c.offB.resize(n);
    c.w0.resize(4 * n);
    c.w1.resize(4 * n);
    c.limitExactRow.resize(4 * n);
    c.limitInexactRow.resize(4 * n);
    c.pointSampled = true;
    for (int j = 0; j < c.padded; ++j) {
        const auto u = static_cast<std::size_t>(j);
        const bool real = j < count;
        const Sample s = real ? sampleAt(wfactor, first + j, srcWidth) : c.at[u - 1];
        c.at[u] = s;
        c.offA[u] = 3 * s.i0;
        c.offB[u] = 3 * s.i1;
        const bool exact = isShort(s.r1);
        if (s.r1 != 0) c.pointSampled = false;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const bool used = real && lane < 3;
            c.w0[4 * u + lane] = static_cast<float>(s.r0);
            c.w1[4 * u + lane] = static_cast<float>(s.r1);
            c.limitExactRow[4 * u + lane] = used && !exact ? kNearHalf : kNever;
            c.limitInexactRow[4 * u + lane] = used ? kNearHalf : kNever;
        }
    }
    // x1 never decreases, so the safe columns are a prefix.
    c.gatherSafe = 0;
    while (c.gatherSafe < c.padded &&
           static_cast<std::size_t>(c.offB[static_cast<std::size_t>(c.gatherSafe)]) + 4 <=
               srcStride) {
        ++c.gatherSafe;
    }
}

// What the lane fix-up needs to recompute a channel exactly.
struct RowJob {
    const Columns* cols;
    Sample row;
    const std::uint8_t* src0;  // source rows y0 and y1
    const std::uint8_t* src1;
    std::uint8_t* dst;
    int first;  // destination column of the tile's column 0 (for dst)
};

[[gnu::noinline]] void fixLanes(const RowJob& job, int j, std::uint32_t flags) {
    while (flags != 0) {
        const int bit = __builtin_ctz(flags);
        flags &= flags - 1;
        const int col = j + bit / 4;
        const int channel = bit % 4;
        job.dst[3 * (job.first + col) + channel] = exactChannel(
            job.cols->at[static_cast<std::size_t>(col)], job.row, job.src0, job.src1, channel);
    }
}

// ---------------------------------------------------------------------------------
// Portable kernels.

// Row values of one source row for every column of the tile.
void horizontalPortable(const std::uint8_t* src, const Columns& c, int from, float* h) {
    for (int j = from; j < c.padded; ++j) {
        const auto u = static_cast<std::size_t>(j);
        const std::uint8_t* a = src + c.offA[u];
        const std::uint8_t* b = src + c.offB[u];
        for (std::size_t lane = 0; lane < 3; ++lane) {
            h[4 * u + lane] = c.w0[4 * u + lane] * a[lane] + c.w1[4 * u + lane] * b[lane];
        }
        h[4 * u + 3] = 0;
    }
}

// Rounds 0 <= v < 2^22 to the nearest integer, ties to even: adding 1.5 * 2^23 leaves
// no binary places, and the default rounding is to nearest even.
inline float roundToEven(float v) {
    constexpr float kShift = 12582912.0f;
    return (v + kShift) - kShift;
}

void verticalPortable(const float* h1, const float* h2, float r0, float r1, const float* limit,
                      const RowJob& job) {
    std::uint8_t* out = job.dst + 3 * job.first;
    for (int j = 0; j < job.cols->count; ++j) {
        std::uint32_t flags = 0;
        for (int lane = 0; lane < 3; ++lane) {
            const auto k = static_cast<std::size_t>(4 * j + lane);
            const float v = r0 * h1[k] + r1 * h2[k];
            const float r = roundToEven(v);
            if (std::fabs(v - r) > limit[k]) flags |= 1u << lane;
            out[3 * j + lane] = static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
        }
        if (flags != 0) fixLanes(job, j, flags);
    }
}

void copyPointsPortable(const std::uint8_t* src, const Columns& c, std::uint8_t* out) {
    for (int j = 0; j < c.count; ++j) {
        std::memcpy(out + 3 * j, src + c.offA[static_cast<std::size_t>(j)], 3);
    }
}

// ---------------------------------------------------------------------------------
// AVX2 kernels.

#if IMAGING_HAVE_X86_KERNELS

IMAGING_TARGET_AVX2 inline __m256 bytesToFloats(__m128i eightBytes) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightBytes));
}

IMAGING_TARGET_AVX2 inline __m256i gatherPixels(const std::uint8_t* src, const std::int32_t* off,
                                                [[maybe_unused]] std::size_t bytes) {
#if defined(IMAGING_CHECK_GATHERS)
    for (int k = 0; k < 8; ++k) detail::checkGatherRead(off[k], bytes);
#endif
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(off));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), idx, 1);
}

// Eight 4-byte pixels (dwords in order) to 24 packed bytes.
IMAGING_TARGET_AVX2 inline void storeEightPixels(std::uint8_t* out, __m256i px) {
    const __m256i squeeze =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    px = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, squeeze), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(px));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(px, 1));
}

IMAGING_TARGET_AVX2 void horizontalAvx2(const std::uint8_t* src, std::size_t rowBytes,
                                        const Columns& c, float* h) {
    const int vecEnd = c.gatherSafe & ~7;
    for (int j = 0; j < vecEnd; j += 8) {
        const auto u = static_cast<std::size_t>(j);
        const __m256i a = gatherPixels(src, &c.offA[u], rowBytes);
        const __m256i b = gatherPixels(src, &c.offB[u], rowBytes);
        const __m128i aHalves[2] = {_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)};
        const __m128i bHalves[2] = {_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)};
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i a8 = (k & 1) ? _mm_srli_si128(aHalves[k / 2], 8) : aHalves[k / 2];
            const __m128i b8 = (k & 1) ? _mm_srli_si128(bHalves[k / 2], 8) : bHalves[k / 2];
            const std::size_t o = 4 * u + 8 * k;
            const __m256 w0 = _mm256_loadu_ps(&c.w0[o]);
            const __m256 w1 = _mm256_loadu_ps(&c.w1[o]);
            const __m256 v =
                _mm256_fmadd_ps(w1, bytesToFloats(b8), _mm256_mul_ps(w0, bytesToFloats(a8)));
            _mm256_storeu_ps(h + o, v);
        }
    }
    horizontalPortable(src, c, vecEnd, h);
}

IMAGING_TARGET_AVX2 void verticalAvx2(const float* h1, const float* h2, float r0, float r1,
                                      const float* limit, const RowJob& job) {
    const __m256 vr0 = _mm256_set1_ps(r0);
    const __m256 vr1 = _mm256_set1_ps(r1);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int count = job.cols->count;
    std::uint8_t* out = job.dst + 3 * job.first;
    for (int j = 0; j < count; j += 8) {
        __m256i q[4];
        std::uint32_t flags = 0;
        for (int k = 0; k < 4; ++k) {
            const auto o = static_cast<std::size_t>(4 * j + 8 * k);
            const __m256 v = _mm256_fmadd_ps(vr0, _mm256_loadu_ps(h1 + o),
                                             _mm256_mul_ps(vr1, _mm256_loadu_ps(h2 + o)));
            const __m256 r = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256 dist = _mm256_andnot_ps(sign, _mm256_sub_ps(v, r));
            const __m256 far = _mm256_cmp_ps(dist, _mm256_loadu_ps(limit + o), _CMP_GT_OQ);
            flags |= static_cast<std::uint32_t>(_mm256_movemask_ps(far)) << (8 * k);
            q[k] = _mm256_cvttps_epi32(r);
        }
        // Dword order after the packs is pixels 0 2 4 6 1 3 5 7.
        __m256i px =
            _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        px = _mm256_permutevar8x32_epi32(px, order);
        if (j + 8 <= count) {
            storeEightPixels(out + 3 * j, px);
        } else {
            std::uint8_t tmp[24];
            storeEightPixels(tmp, px);
            std::memcpy(out + 3 * j, tmp, static_cast<std::size_t>(3 * (count - j)));
        }
        if (flags != 0) fixLanes(job, j, flags);
    }
}

IMAGING_TARGET_AVX2 void copyPointsAvx2(const std::uint8_t* src, std::size_t rowBytes,
                                        const Columns& c, std::uint8_t* out) {
    const int vecEnd = std::min(c.gatherSafe, c.count) & ~7;
    int j = 0;
    for (; j < vecEnd; j += 8) {
        storeEightPixels(out + 3 * j,
                         gatherPixels(src, &c.offA[static_cast<std::size_t>(j)], rowBytes));
    }
    for (; j < c.count; ++j) std::memcpy(out + 3 * j, src + c.offA[static_cast<std::size_t>(j)], 3);
}

#endif  // IMAGING_HAVE_X86_KERNELS

// ---------------------------------------------------------------------------------

// Per worker thread: the row values of the last two source rows it used.
struct Band {
    std::vector<float> h[2];
    int key[2] = {-1, -1};
};

struct Job {
    const Raster* src;
    Raster* dst;
    const Columns* cols;
    int first;  // destination column of the tile's column 0
    double hfactor;
    Isa isa;
};

void horizontal(const Job& job, int srcRow, float* h) {
    const std::uint8_t* src = job.src->scanLine(srcRow);
#if IMAGING_HAVE_X86_KERNELS
    if (job.isa != Isa::Portable) {
        horizontalAvx2(src, job.src->stride(), *job.cols, h);
        return;
    }
#endif
    horizontalPortable(src, *job.cols, 0, h);
}

// The row values of source row y, computed unless one of the band's slots holds them;
// a slot holding `keep` is not reused.
const float* rowValues(const Job& job, Band& band, int y, int keep) {
    for (int k = 0; k < 2; ++k) {
        if (band.key[k] == y) return band.h[k].data();
    }
    int slot = band.key[0] <= band.key[1] ? 0 : 1;
    if (band.key[slot] == keep) slot = 1 - slot;
    horizontal(job, y, band.h[slot].data());
    band.key[slot] = y;
    return band.h[slot].data();
}

void resizeRows(const Job& job, Band& band, int firstRow, int lastRow) {
    const Columns& c = *job.cols;
    const int srcHeight = job.src->height();
    for (int iy = firstRow; iy < lastRow; ++iy) {
        const Sample row = sampleAt(job.hfactor, iy, srcHeight);
        RowJob rj{&c,
                  row,
                  job.src->scanLine(row.i0),
                  job.src->scanLine(row.i1),
                  job.dst->scanLine(iy),
                  job.first};
        const bool single = row.r1 == 0;  // v = 1 * h1 + 0 * h2 = h1
        if (single && c.pointSampled) {
            std::uint8_t* out = rj.dst + 3 * job.first;
#if IMAGING_HAVE_X86_KERNELS
            if (job.isa != Isa::Portable) {
                copyPointsAvx2(rj.src0, job.src->stride(), c, out);
                continue;
            }
#endif
            copyPointsPortable(rj.src0, c, out);
            continue;
        }
        const float* h1 = rowValues(job, band, row.i0, single ? -1 : row.i1);
        const float* h2 = single ? h1 : rowValues(job, band, row.i1, row.i0);
        const float* limit = isShort(row.r1) ? c.limitExactRow.data() : c.limitInexactRow.data();
        const auto r0 = static_cast<float>(row.r0);
        const auto r1 = static_cast<float>(row.r1);
#if IMAGING_HAVE_X86_KERNELS
        if (job.isa != Isa::Portable) {
            verticalAvx2(h1, h2, r0, r1, limit, rj);
            continue;
        }
#endif
        verticalPortable(h1, h2, r0, r1, limit, rj);
    }
}

}  // namespace

namespace detail {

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
        if (isExactDouble(SrcWidth, SrcHeight, Width, Height) && hasDoubleKernel(engine.isa)) {
            resizeDouble(Bitmap, out, engine);
            return;
        }
        const int tile = std::min(Width, kTileColumns);
        const auto lanes = static_cast<std::size_t>(4 * ((tile + 7) & ~7));
        Columns cols;
        Band bands[2];
        for (Band& b : bands) {
            b.h[0].resize(lanes);
            b.h[1].resize(lanes);
        }
        for (int first = 0; first < Width; first += tile) {
            const int count = std::min(tile, Width - first);
            buildColumns(cols, wfactor, SrcWidth, Bitmap.stride(), first, count);
            const Job job{&Bitmap, &out, &cols, first, hfactor, engine.isa};
            for (Band& b : bands) b.key[0] = b.key[1] = -1;
            detail::forRowChunks(Height, std::int64_t{count} * Height, engine,
                                 [&](int firstRow, int lastRow, int worker) {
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
