// Area reduction (see area_reduce.h for what each pixel must be).
//
// The result must equal, byte for byte, the literal rule: per destination pixel and
// channel, the sum over its source rectangle of (shared width) * (shared height) * value,
// then (sum + n / 2) / n. The work is reordered, never approximated:
//
//  * Each axis is measured in 1/W (1/H) of a source pixel divided by the greatest
//    common divisor of the two sizes: 3840 -> 1920 becomes 2 -> 1, 2880 -> 1920 becomes
//    3 -> 2. Every shared width and height and the area n shrink by the same factors, so
//    the mean is the same fraction, and so is its rounding: (sum + n / 2) / n is the
//    mean rounded half up for every n (for an odd n a mean is never a half).
//  * The weights factor into a column part and a row part, and integer sums come out
//    the same in any order. So each source row, as it comes in, is added into one row of
//    accumulators per element (value times the row's share of the destination row; a
//    source row is never taller than a destination row, so it meets two of them at
//    most), and a destination row, once its last source row is in, is summed across by
//    a table of column weights and divided. Only two rows of accumulators are held.
//  * Every sum is below 255.5 * n, and a column of accumulators below 255.5 times the
//    rows' span. The vector kernels keep the accumulators in 16 bits where that span is
//    at most 128 and n at most 2^14 (every neat scale), in 32 bits up to n = 2^23, and
//    divide in floats, exactly (area_reduce_internal.h says why); above that the
//    portable loops sum in 64 bits and divide as integers.
//  * Exactly half the size on both axes (n = 4) has kernels of its own: each
//    destination element is (a + b + c + d + 2) / 4 of the two pixels above each other
//    twice, the first row's pair sums kept until the second row comes.
//  * The same size on both axes is a copy of each row.

#include "area_reduce.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "area_reduce_internal.h"
#include "error_texts.h"
#include "simd.h"

namespace imaging {

namespace detail {

// ---------------------------------------------------------------------------------
// Portable kernels.

void halfSumsPortable(const std::uint8_t* src, int from, int width, std::uint16_t* sums) {
    for (int x = from; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            sums[3 * x + c] = static_cast<std::uint16_t>(src[6 * x + c] + src[6 * x + 3 + c]);
        }
    }
}

void halfRowPortable(const std::uint16_t* upper, const std::uint8_t* src, int from, int width,
                     std::uint8_t* out) {
    for (int x = from; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            const unsigned sum = upper[3 * x + c] + src[6 * x + c] + src[6 * x + 3 + c];
            out[3 * x + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
    }
}

void accumulatePortable(std::uint64_t* acc, const std::uint8_t* src, int elements,
                        std::uint32_t weight, bool fresh) {
    for (int k = 0; k < elements; ++k) {
        const std::uint64_t v = std::uint64_t{weight} * src[k];
        acc[k] = fresh ? v : acc[k] + v;
    }
}

namespace {

template <typename Acc>
void finishColumns(const Acc* acc, const AreaColumns& cols, const AreaDivisor& div, int from,
                   std::uint8_t* out) {
    const auto taps = static_cast<std::size_t>(cols.taps);
    for (int x = from; x < cols.count; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * taps;
        std::uint64_t sum[3] = {0, 0, 0};
        for (std::size_t t = 0; t < taps; ++t) {
            const Acc* px = acc + cols.offset[at + t];
            const std::uint64_t w = cols.weight[at + t];
            sum[0] += w * px[0];
            sum[1] += w * px[1];
            sum[2] += w * px[2];
        }
        out[3 * x] = div.round(sum[0]);
        out[3 * x + 1] = div.round(sum[1]);
        out[3 * x + 2] = div.round(sum[2]);
    }
}

}  // namespace

void finishRowPortable(const std::uint64_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                       int from, std::uint8_t* out) {
    finishColumns(acc, cols, div, from, out);
}
void finishRowPortable(const std::uint32_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                       int from, std::uint8_t* out) {
    finishColumns(acc, cols, div, from, out);
}
void finishRowPortable(const std::uint16_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                       int from, std::uint8_t* out) {
    finishColumns(acc, cols, div, from, out);
}

#if !IMAGING_HAVE_X86_KERNELS
void halfSumsAvx2(const std::uint8_t* src, int width, std::uint16_t* sums) {
    halfSumsPortable(src, 0, width, sums);
}
void halfRowAvx2(const std::uint16_t* upper, const std::uint8_t* src, int width,
                 std::uint8_t* out) {
    halfRowPortable(upper, src, 0, width, out);
}
namespace {
template <typename Acc>
void accumulateLoop(Acc* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh) {
    for (int k = 0; k < elements; ++k) {
        acc[k] = static_cast<Acc>((fresh ? 0 : acc[k]) + weight * src[k]);
    }
}
}  // namespace
void accumulateAvx2(std::uint16_t* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh) {
    accumulateLoop(acc, src, elements, weight, fresh);
}
void accumulateAvx2(std::uint32_t* acc, const std::uint8_t* src, int elements, std::uint32_t weight,
                    bool fresh) {
    accumulateLoop(acc, src, elements, weight, fresh);
}
void finishRowAvx2(const std::uint16_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                   std::uint8_t* out) {
    finishColumns(acc, cols, div, 0, out);
}
void finishRowAvx2(const std::uint32_t* acc, const AreaColumns& cols, const AreaDivisor& div,
                   std::uint8_t* out) {
    finishColumns(acc, cols, div, 0, out);
}
#endif

}  // namespace detail

namespace {

using detail::AreaColumns;
using detail::AreaDivisor;

// The sizes of one axis in its reduced units: a source pixel is `unit` long, a
// destination pixel `span`.
struct Axis {
    std::int64_t unit = 1;
    std::int64_t span = 1;
};

Axis axisOf(int srcSize, int dstSize) {
    const int g = std::gcd(srcSize, dstSize);
    return {dstSize / g, srcSize / g};
}

AreaColumns columnsOf(int srcWidth, int width) {
    const Axis a = axisOf(srcWidth, width);
    AreaColumns cols;
    cols.count = width;
    // Column x covers [x * span, (x + 1) * span); source pixel i covers [i * unit, (i + 1) * unit).
    auto firstOf = [&](int x) { return x * a.span / a.unit; };
    auto lastOf = [&](int x) { return ((x + 1) * a.span - 1) / a.unit; };
    for (int x = 0; x < width; ++x) {
        cols.taps = std::max(cols.taps, static_cast<int>(lastOf(x) - firstOf(x) + 1));
    }
    const auto taps = static_cast<std::size_t>(cols.taps);
    cols.offset.resize(taps * static_cast<std::size_t>(width));
    cols.weight.resize(taps * static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const std::int64_t lo = x * a.span;
        const std::int64_t hi = lo + a.span;
        const std::int64_t first = firstOf(x);
        const std::int64_t last = lastOf(x);
        for (std::size_t t = 0; t < taps; ++t) {
            const std::int64_t i = std::min(first + static_cast<std::int64_t>(t), last);
            const std::int64_t shared =
                first + static_cast<std::int64_t>(t) > last
                    ? 0
                    : std::min(hi, (i + 1) * a.unit) - std::max(lo, i * a.unit);
            const std::size_t k = static_cast<std::size_t>(x) * taps + t;
            cols.offset[k] = static_cast<std::int32_t>(3 * i);
            cols.weight[k] = static_cast<std::uint32_t>(shared);
        }
    }
    cols.pairs = (cols.taps + 1) / 2;
    const auto pairs = static_cast<std::size_t>(cols.pairs);
    cols.pairWeight.assign(8 * pairs * static_cast<std::size_t>(width / 2), 0);
    for (std::size_t x = 0; x + 1 < static_cast<std::size_t>(width); x += 2) {
        for (std::size_t j = 0; j < 2; ++j) {
            const std::uint32_t* w = &cols.weight[(x + j) * taps];
            for (std::size_t p = 0; p < pairs; ++p) {
                const std::uint32_t second = 2 * p + 1 < taps ? w[2 * p + 1] : 0;
                const std::size_t at = 8 * ((x / 2) * pairs + p) + 4 * j;
                std::fill_n(&cols.pairWeight[at], 4, w[2 * p] | (second << 16));
            }
        }
    }
    return cols;
}

bool vectorKernels(detail::Isa isa) {
    return isa != detail::Isa::Portable && detail::cpuSupports(isa);
}

}  // namespace

namespace detail {

// How the source rows become destination rows.
class AreaRows {
  public:
    virtual ~AreaRows() = default;
    // Takes source row `index`, writes the destination rows it finishes (from row
    // `finished` on) and returns the new count of finished rows.
    virtual int push(const std::uint8_t* src, int index, Raster& into, int finished) = 0;
};

}  // namespace detail

namespace {

class CopyRows final : public detail::AreaRows {
  public:
    int push(const std::uint8_t* src, int index, Raster& into, int) override {
        std::memcpy(into.scanLine(index), src, 3 * static_cast<std::size_t>(into.width()));
        return index + 1;
    }
};

class HalfRows final : public detail::AreaRows {
  public:
    HalfRows(int width, bool vector)
        : width_(width), vector_(vector), sums_(3 * static_cast<std::size_t>(width)) {}

    int push(const std::uint8_t* src, int index, Raster& into, int finished) override {
        if (index % 2 == 0) {
            if (vector_) {
                detail::halfSumsAvx2(src, width_, sums_.data());
            } else {
                detail::halfSumsPortable(src, 0, width_, sums_.data());
            }
            return finished;
        }
        std::uint8_t* out = into.scanLine(index / 2);
        if (vector_) {
            detail::halfRowAvx2(sums_.data(), src, width_, out);
        } else {
            detail::halfRowPortable(sums_.data(), src, 0, width_, out);
        }
        return index / 2 + 1;
    }

  private:
    int width_;
    bool vector_;
    std::vector<std::uint16_t> sums_;
};

// Acc: std::uint16_t or std::uint32_t for the vector kernels, std::uint64_t for the
// portable ones.
template <typename Acc>
class SumRows final : public detail::AreaRows {
  public:
    SumRows(int srcWidth, int srcHeight, int width, int height)
        : elements_(3 * srcWidth),
          cols_(columnsOf(srcWidth, width)),
          rows_(axisOf(srcHeight, height)),
          divisor_(static_cast<std::uint64_t>(axisOf(srcWidth, width).span * rows_.span)) {
        const auto slack = static_cast<std::size_t>(detail::accumulatorSlack(cols_));
        for (auto& acc : acc_) acc.assign(static_cast<std::size_t>(elements_) + slack, 0);
    }

    int push(const std::uint8_t* src, int index, Raster& into, int finished) override {
        // Source row `index` covers [start, end), destination row `finished` ends at edge.
        const std::int64_t start = index * rows_.unit;
        const std::int64_t end = start + rows_.unit;
        const std::int64_t edge = (finished + 1) * rows_.span;
        if (end <= edge) {
            add(current_, src, end - start);
            if (end < edge) return finished;
        } else {
            add(current_, src, edge - start);
            add(1 - current_, src, end - edge);
        }
        const Acc* acc = acc_[current_].data();
        std::uint8_t* out = into.scanLine(finished);
        if constexpr (kVector) {
            detail::finishRowAvx2(acc, cols_, divisor_, out);
        } else {
            detail::finishRowPortable(acc, cols_, divisor_, 0, out);
        }
        fresh_[current_] = true;
        current_ = 1 - current_;
        return finished + 1;
    }

  private:
    static constexpr bool kVector = sizeof(Acc) < 8;

    void add(int which, const std::uint8_t* src, std::int64_t weight) {
        Acc* acc = acc_[which].data();
        const auto w = static_cast<std::uint32_t>(weight);
        if constexpr (kVector) {
            detail::accumulateAvx2(acc, src, elements_, w, fresh_[which]);
        } else {
            detail::accumulatePortable(acc, src, elements_, w, fresh_[which]);
        }
        fresh_[which] = false;
    }

    int elements_;
    AreaColumns cols_;
    Axis rows_;
    AreaDivisor divisor_;
    std::vector<Acc> acc_[2];
    bool fresh_[2] = {true, true};
    int current_ = 0;
};

}  // namespace

AreaReducer::AreaReducer(int srcWidth, int srcHeight, Raster& into)
    : AreaReducer(srcWidth, srcHeight, into, detail::bestEngine().isa) {}

AreaReducer::AreaReducer(int srcWidth, int srcHeight, Raster& into, detail::Isa isa)
    : srcHeight_(srcHeight), into_(&into) {
    if (srcWidth < 0 || srcHeight < 0) throw Error(texts::kNegativeSize);
    if (srcWidth == 0 || srcHeight == 0) throw Error(texts::kEmptySource);
    if (into.empty()) throw Error(texts::kDivisionByZero);
    const int width = into.width();
    const int height = into.height();
    if (width > srcWidth || height > srcHeight) throw Error(texts::kNotAReduction);
    Raster::checkSize(srcWidth, srcHeight);

    const bool vector = vectorKernels(isa);
    if (width == srcWidth && height == srcHeight) {
        rows_ = std::make_unique<CopyRows>();
    } else if (srcWidth == 2 * width && srcHeight == 2 * height) {
        rows_ = std::make_unique<HalfRows>(width, vector);
    } else {
        const std::int64_t rowSpan = axisOf(srcHeight, height).span;
        const std::int64_t area = axisOf(srcWidth, width).span * rowSpan;
        if (vector && area <= detail::kMaxShortArea && rowSpan <= detail::kMaxShortRowSpan) {
            rows_ = std::make_unique<SumRows<std::uint16_t>>(srcWidth, srcHeight, width, height);
        } else if (vector && area <= detail::kMaxVectorArea) {
            rows_ = std::make_unique<SumRows<std::uint32_t>>(srcWidth, srcHeight, width, height);
        } else {
            rows_ = std::make_unique<SumRows<std::uint64_t>>(srcWidth, srcHeight, width, height);
        }
    }
}

AreaReducer::~AreaReducer() = default;

void AreaReducer::pushRow(const std::uint8_t* bgr) {
    if (pushed_ == srcHeight_) return;
    finished_ = rows_->push(bgr, pushed_, *into_, finished_);
    ++pushed_;
}

namespace detail {

void reduceArea(RasterView from, Raster& into, Isa isa) {
    AreaReducer reducer(from.width(), from.height(), into, isa);
    for (int y = 0; y < from.height(); ++y) reducer.pushRow(from.scanLine(y));
}

}  // namespace detail

void reduceArea(RasterView from, Raster& into) {
    detail::reduceArea(from, into, detail::bestEngine().isa);
}

}  // namespace imaging
