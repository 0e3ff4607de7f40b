// Nearest-pixel rotation by inverse mapping.
//
// The rule: destination pixel (ix, iy) sits at X = ix + PicLeft, Y = iy + PicTop of the
// turned plane and takes source pixel
//     mx = trunc(X * cos - Y * sin + 1/2),  my = trunc(X * sin + Y * cos + 1/2)
// (sine and cosine of the negated angle), each expression evaluated with a 64-bit
// significand. Truncation only changes at integers, so a double-precision estimate of
// the two positions gives the same pixel whenever it lies further from every integer
// than its own error. That error is below 4 * 2^-53 * (|X| + |Y| + 1); positions
// closer than 2^-48 * (|X| + |Y| + 1) to an integer (rare: a column or row where the
// turn is exact, such as X = 0 at 30 degrees) are recomputed in long double.

#include "rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "error_texts.h"
#include "simd.h"
#include "transform_engine.h"

namespace imaging {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the pixel rules need long double with a 64-bit significand (x87 extended)");

namespace {

using detail::Engine;
using detail::Isa;

// pi / 180 rounded to a 64-bit significand.
constexpr long double kDegToRad = 0.0174532925199432957692369076848861271344L;
// Beyond this many radians the sine of a double has lost all meaning.
constexpr double kMaxRadians = 0x1p63;

constexpr std::uint32_t kCreamBytes = 0xF0u | (0xFBu << 8) | (0xFFu << 16);  // B, G, R

// Snapping: add 1/2 in the same extended-precision expression and truncate.
inline std::int64_t snapTurned(std::int64_t X, std::int64_t Y, double c, double s) {
    return static_cast<std::int64_t>(static_cast<long double>(X) * c -
                                     static_cast<long double>(Y) * s + 0.5L);
}

struct Turn {
    const Raster* src;
    Raster* dst;
    std::int64_t picLeft;
    std::int64_t picTop;
    double sinRad;  // of the negated angle
    double cosRad;
    double eps;  // positions this close to an integer are recomputed exactly
};

// Destination pixel by the literal rule.
void exactPixel(const Turn& t, std::int64_t X, std::int64_t Y, std::uint8_t* out) {
    const std::int64_t mx = snapTurned(X, Y, t.cosRad, t.sinRad);
    const std::int64_t my = static_cast<std::int64_t>(
        static_cast<long double>(X) * t.sinRad + static_cast<long double>(Y) * t.cosRad + 0.5L);
    if (0 <= mx && mx < t.src->width() && 0 <= my && my < t.src->height()) {
        std::memcpy(out, t.src->scanLine(static_cast<int>(my)) + 3 * mx, 3);
    } else {
        std::memcpy(out, &kCreamBytes, 3);
    }
}

// The constants of one destination row: estimates u = X * cos + ku, v = X * sin + kv.
struct RowLine {
    std::int64_t Y;
    double ku;
    double kv;
};

RowLine rowLine(const Turn& t, int iy) {
    const std::int64_t Y = iy + t.picTop;
    return {Y, 0.5 - static_cast<double>(Y) * t.sinRad, static_cast<double>(Y) * t.cosRad + 0.5};
}

// Destination columns [lo, hi) whose estimates come within a pixel of the source:
// mx is inside exactly when -1 < u < width (likewise my), so a column whose estimate
// misses that by a pixel or more is cream whatever the rounding.
struct Span {
    int lo;
    int hi;
};

Span reachSpan(const Turn& t, const RowLine& row) {
    double lo = static_cast<double>(t.picLeft) - 1;
    double hi = static_cast<double>(t.picLeft) + t.dst->width() + 1;
    // Narrows [lo, hi] to the X with low < X * slope + k < high.
    auto narrow = [&lo, &hi](double slope, double k, double low, double high) {
        if (slope == 0) {
            if (!(low < k && k < high)) hi = lo;
            return;
        }
        double a = (low - k) / slope;
        double b = (high - k) / slope;
        if (slope < 0) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    };
    narrow(t.cosRad, row.ku, -2, t.src->width() + 1);
    narrow(t.sinRad, row.kv, -2, t.src->height() + 1);
    if (!(lo < hi)) return {0, 0};
    const double width = t.dst->width();
    const double first = std::clamp(std::floor(lo) - static_cast<double>(t.picLeft), 0.0, width);
    const double last = std::clamp(std::ceil(hi) - static_cast<double>(t.picLeft) + 1, 0.0, width);
    return {static_cast<int>(first), static_cast<int>(last)};
}

void fillCream(std::uint8_t* out, int count) {
    static constexpr std::uint8_t kEight[24] = {0xF0, 0xFB, 0xFF, 0xF0, 0xFB, 0xFF, 0xF0, 0xFB,
                                                0xFF, 0xF0, 0xFB, 0xFF, 0xF0, 0xFB, 0xFF, 0xF0,
                                                0xFB, 0xFF, 0xF0, 0xFB, 0xFF, 0xF0, 0xFB, 0xFF};
    for (; count >= 8; count -= 8, out += 24) std::memcpy(out, kEight, 24);
    for (; count > 0; --count, out += 3) std::memcpy(out, kEight, 3);
}

using SpanKernel = void (*)(const Turn& t, const RowLine& row, int lo, int hi, std::uint8_t* out);

void rotateSpanPortable(const Turn& t, const RowLine& row, int lo, int hi, std::uint8_t* out) {
    const auto srcW = static_cast<std::uint64_t>(t.src->width());
    const auto srcH = static_cast<std::uint64_t>(t.src->height());
    const double farFromInteger = 0.5 - t.eps;
    for (int ix = lo; ix < hi; ++ix) {
        std::uint8_t* dst = out + 3 * ix;
        const auto X = static_cast<double>(ix + t.picLeft);
        const double u = X * t.cosRad + row.ku;
        const double v = X * t.sinRad + row.kv;
        const auto mx = static_cast<std::int64_t>(u);
        const auto my = static_cast<std::int64_t>(v);
        // u - mx and v - my lie in (-1, 1); near an integer means near 0 or +-1.
        const double du = std::fabs(std::fabs(u - static_cast<double>(mx)) - 0.5);
        const double dv = std::fabs(std::fabs(v - static_cast<double>(my)) - 0.5);
        if (std::max(du, dv) >= farFromInteger) {
            exactPixel(t, ix + t.picLeft, row.Y, dst);
        } else if (static_cast<std::uint64_t>(mx) < srcW && static_cast<std::uint64_t>(my) < srcH) {
            std::memcpy(dst, t.src->scanLine(static_cast<int>(my)) + 3 * mx, 3);
        } else {
            std::memcpy(dst, &kCreamBytes, 3);
        }
    }
}

void rotateRows(const Turn& t, SpanKernel kernel, int firstRow, int lastRow) {
    const int width = t.dst->width();
    for (int iy = firstRow; iy < lastRow; ++iy) {
        const RowLine row = rowLine(t, iy);
        const Span span = reachSpan(t, row);
        std::uint8_t* out = t.dst->scanLine(iy);
        fillCream(out, span.lo);
        kernel(t, row, span.lo, span.hi, out);
        fillCream(out + 3 * span.hi, width - span.hi);
    }
}

#if IMAGING_HAVE_X86_KERNELS

// Bit k set when lane k of v lies within eps of an integer.
IMAGING_TARGET_AVX2 inline int nearIntegerMask(__m256d v, __m256d eps) {
    const __m256d r = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d dist = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(v, r));
    return _mm256_movemask_pd(_mm256_cmp_pd(dist, eps, _CMP_LE_OQ));
}

IMAGING_TARGET_AVX2 inline __m256i truncate8(__m256d lo, __m256d hi) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
}

IMAGING_TARGET_AVX2 void rotateSpanAvx2(const Turn& t, const RowLine& row, int lo, int hi,
                                        std::uint8_t* out) {
    const auto* base = reinterpret_cast<const int*>(t.src->bits());
    const std::size_t srcBytes = t.src->byteCount();
    // A 4-byte read of the very last pixel would pass the end of a raster without row
    // padding: such reads start one byte earlier and drop that byte.
    const __m256i lastRead = _mm256_set1_epi32(static_cast<int>(srcBytes - 4));
    const __m256i srcW = _mm256_set1_epi32(t.src->width());
    const __m256i srcH = _mm256_set1_epi32(t.src->height());
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.src->stride()));
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i cream = _mm256_set1_epi32(static_cast<int>(kCreamBytes));
    const __m256d c = _mm256_set1_pd(t.cosRad);
    const __m256d s = _mm256_set1_pd(t.sinRad);
    const __m256d eps = _mm256_set1_pd(t.eps);
    const __m256d ku = _mm256_set1_pd(row.ku);
    const __m256d kv = _mm256_set1_pd(row.kv);
    const __m256d steps = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d four = _mm256_set1_pd(4);
    const __m256i squeeze =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

    for (int ix = lo; ix < hi; ix += 8) {
        const __m256d xa =
            _mm256_add_pd(_mm256_set1_pd(static_cast<double>(ix + t.picLeft)), steps);
        const __m256d xb = _mm256_add_pd(xa, four);
        const __m256d ua = _mm256_fmadd_pd(xa, c, ku);
        const __m256d ub = _mm256_fmadd_pd(xb, c, ku);
        const __m256d va = _mm256_fmadd_pd(xa, s, kv);
        const __m256d vb = _mm256_fmadd_pd(xb, s, kv);
        const int flags = (nearIntegerMask(ua, eps) | nearIntegerMask(va, eps)) |
                          ((nearIntegerMask(ub, eps) | nearIntegerMask(vb, eps)) << 4);

        const __m256i mx = truncate8(ua, ub);
        const __m256i my = truncate8(va, vb);
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(mx, minusOne), _mm256_cmpgt_epi32(srcW, mx)),
            _mm256_and_si256(_mm256_cmpgt_epi32(my, minusOne), _mm256_cmpgt_epi32(srcH, my)));
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(my, stride),
                                             _mm256_add_epi32(mx, _mm256_add_epi32(mx, mx)));
        const __m256i read = _mm256_min_epi32(off, lastRead);
        const __m256i shift =
            _mm256_and_si256(inside, _mm256_slli_epi32(_mm256_sub_epi32(off, read), 3));
#if defined(IMAGING_CHECK_GATHERS)
        {
            alignas(32) std::int32_t o[8];
            alignas(32) std::int32_t in[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(o), read);
            _mm256_store_si256(reinterpret_cast<__m256i*>(in), inside);
            for (int k = 0; k < 8; ++k) {
                if (in[k] != 0) detail::checkGatherRead(o[k], srcBytes);
            }
        }
#endif
        __m256i px = _mm256_mask_i32gather_epi32(cream, base, read, inside, 1);
        px = _mm256_srlv_epi32(px, shift);
        px = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, squeeze), join);

        const int n = std::min(8, hi - ix);
        std::uint8_t* dst = out + 3 * ix;
        if (n == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(px));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(px, 1));
        } else {
            alignas(32) std::uint8_t tmp[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), px);
            std::memcpy(dst, tmp, static_cast<std::size_t>(3 * n));
        }
        for (int bits = flags & ((1 << n) - 1); bits != 0; bits &= bits - 1) {
            const int k = __builtin_ctz(static_cast<unsigned>(bits));
            exactPixel(t, ix + k + t.picLeft, row.Y, dst + 3 * k);
        }
    }
}

#endif  // IMAGING_HAVE_X86_KERNELS

}  // namespace

namespace detail {

void rotateInto(const Raster& Source, double Angle, Engine engine, Raster& Dest) {
    const double ra = Angle * kDegToRad;
    if (!(std::fabs(ra) < kMaxRadians)) throw Error(texts::kBadAngle);
    double SinRad = std::sin(static_cast<long double>(ra));
    double CosRad = std::cos(static_cast<long double>(ra));

    const std::int64_t soWidth = Source.width();
    const std::int64_t soHeight = Source.height();
    const std::int64_t cornerX[4] = {0, soWidth - 1, soWidth - 1, 0};
    const std::int64_t cornerY[4] = {0, 0, soHeight - 1, soHeight - 1};
    std::int64_t Px[4];
    std::int64_t Py[4];
    for (int i = 0; i < 4; ++i) {
        const double sx = static_cast<double>(cornerX[i]);
        const double sy = static_cast<double>(cornerY[i]);
        Px[i] = static_cast<std::int64_t>(static_cast<long double>(CosRad) * sx -
                                          static_cast<long double>(SinRad) * sy + 0.5L);
        Py[i] = static_cast<std::int64_t>(static_cast<long double>(SinRad) * sx +
                                          static_cast<long double>(CosRad) * sy + 0.5L);
    }
    const std::int64_t PicLeft = *std::min_element(Px, Px + 4);
    const std::int64_t PicTop = *std::min_element(Py, Py + 4);
    const std::int64_t PicRight = *std::max_element(Px, Px + 4);
    const std::int64_t PicBottom = *std::max_element(Py, Py + 4);
    const std::int64_t deWidth = PicRight - PicLeft + 1;
    const std::int64_t deHeight = PicBottom - PicTop + 1;
    requireRasterSize(deWidth, deHeight);

    try {
        Dest.resizeForOverwrite(static_cast<int>(deWidth), static_cast<int>(deHeight));
        if (Source.empty()) {
            Dest.fill(toPixel(clCream));
            return;
        }
        const double nra = -Angle * kDegToRad;
        SinRad = std::sin(static_cast<long double>(nra));
        CosRad = std::cos(static_cast<long double>(nra));
        const std::int64_t reach = std::max(std::abs(PicLeft), std::abs(PicRight)) +
                                   std::max(std::abs(PicTop), std::abs(PicBottom)) + 1;
        const Turn turn{
            &Source, &Dest, PicLeft, PicTop, SinRad, CosRad, 0x1p-48 * static_cast<double>(reach)};
        SpanKernel kernel = rotateSpanPortable;
#if IMAGING_HAVE_X86_KERNELS
        if (engine.isa != Isa::Portable) kernel = rotateSpanAvx2;
#endif
        forRowChunks(
            static_cast<int>(deHeight), deWidth * deHeight, engine,
            [&turn, kernel](int first, int last, int) { rotateRows(turn, kernel, first, last); });
    } catch (const std::bad_alloc&) {
        throw Error(texts::kOutOfMemory);
    }
}

void rotate(Raster& Source, double Angle, Engine engine) {
    Raster Dest;
    rotateInto(Source, Angle, engine, Dest);
    Source.swap(Dest);  // only now: on any failure Source is untouched
}

}  // namespace detail

void Rotate(Raster& Source, double Angle) {
    detail::rotate(Source, Angle, detail::bestEngine());
}

}  // namespace imaging
