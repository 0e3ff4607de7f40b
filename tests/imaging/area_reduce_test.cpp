// The area reduction against the rule written out in its plainest form, on random
// pictures at the sizes a scaled screen gives and at awkward ones; rows fed one at a
// time; worked examples of the rounding; and the sizes it refuses.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/area_reduce.h"
#include "imaging/error_texts.h"
#include "imaging/transform_engine.h"
#include "imaging/transform_test_support.h"

namespace imaging {
namespace {

using testing::firstDifference;
using testing::greyRaster;
using testing::greyValues;

// The rule, per destination pixel and channel: every source pixel of its rectangle,
// weighted by the width and the height it shares with it, columns measured in 1/W of a
// source pixel and rows in 1/H (unreduced, unlike the code under test, so that its
// reduction is checked too); then (sum + n / 2) / n, n being the rectangle's area.
Raster reference(RasterView src, int width, int height) {
    const std::int64_t sw = src.width();
    const std::int64_t sh = src.height();
    const auto n = static_cast<std::uint64_t>(sw * sh);
    Raster out(width, height);
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t top = y * sh;
        const std::int64_t bottom = top + sh;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t left = x * sw;
            const std::int64_t right = left + sw;
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::int64_t j = top / height; j * height < bottom; ++j) {
                const std::int64_t down =
                    std::min(bottom, (j + 1) * height) - std::max(top, j * height);
                const std::uint8_t* row = src.scanLine(static_cast<int>(j));
                for (std::int64_t i = left / width; i * width < right; ++i) {
                    const std::int64_t across =
                        std::min(right, (i + 1) * width) - std::max(left, i * width);
                    const auto area = static_cast<std::uint64_t>(across * down);
                    for (int c = 0; c < 3; ++c) sum[c] += area * row[3 * i + c];
                }
            }
            std::uint8_t* px = out.scanLine(static_cast<int>(y)) + 3 * x;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

std::vector<detail::Isa> isas() {
    std::vector<detail::Isa> out{detail::Isa::Portable};
    if (detail::cpuSupports(detail::Isa::Avx2)) out.push_back(detail::Isa::Avx2);
    return out;
}

const char* nameOf(detail::Isa isa) {
    return isa == detail::Isa::Portable ? "portable" : "avx2";
}

// Every channel uniform in [lo, 255].
Raster randomPicture(std::mt19937_64& rng, int width, int height, int lo) {
    Raster r(width, height);
    std::uniform_int_distribution<int> value(lo, 255);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = r.scanLine(y);
        for (int k = 0; k < 3 * width; ++k) row[k] = static_cast<std::uint8_t>(value(rng));
    }
    return r;
}

struct SizeCase {
    const char* what;
    int sw, sh, w, h;
    int lo = 0;  // the darkest value of the random picture
};

const SizeCase kSizes[] = {
    {"2x, a 3840x2160 output", 3840, 2160, 1920, 1080},
    {"2x, width not a whole number of vector steps", 2 * 103, 10, 103, 5},
    {"2x, bright (largest pair sums)", 2 * 40, 6, 40, 3, 250},
    {"3x", 960, 540, 320, 180},
    {"1.25", 2400, 40, 1920, 32},
    {"1.5, a 2880x1620 output", 2880, 1620, 1920, 1080},
    {"1.75", 3360, 63, 1920, 36},
    {"odd sizes, nearly 2x", 3841, 2161, 1920, 1080},
    {"odd sizes, bright", 3841, 9, 1920, 4, 250},
    {"2 across, 1 down", 64, 9, 32, 9},
    {"1 across, 2 down", 33, 18, 33, 9},
    {"1 across, 1.5 down", 7, 15, 7, 10},
    {"same size: a copy", 37, 11, 37, 11},
    {"one pixel wide", 1, 50, 1, 7},
    {"one pixel high", 50, 1, 7, 1},
    {"to one pixel", 13, 7, 1, 1},
    {"many source pixels per column", 1000, 40, 7, 3},
    // The limits of the 16-bit sums: 128 source rows to 127 destination rows, an area of
    // 128 x 128; then 129 rows to 128.
    {"largest area of 16-bit sums, bright", 256, 128, 254, 127, 250},
    {"one source row too many for 16-bit sums, bright", 30, 129, 20, 128, 250},
    {"row weights beyond 16 bits", 6, 32769, 6, 32768},
    {"area beyond 32-bit vector sums, bright", 4001, 2251, 4000, 1, 250},
};

TEST(AreaReduce, EqualsTheRuleOnRandomPictures) {
    std::mt19937_64 rng(20240611);
    for (const SizeCase& c : kSizes) {
        const Raster src = randomPicture(rng, c.sw, c.sh, c.lo);
        const Raster want = reference(src, c.w, c.h);
        for (detail::Isa isa : isas()) {
            SCOPED_TRACE(std::string(c.what) + ", " + nameOf(isa));
            Raster got(c.w, c.h);
            detail::reduceArea(src, got, isa);
            EXPECT_TRUE(got == want) << firstDifference(want, got);
            // Nothing is written past a row's pixels (the padding stays zero).
            EXPECT_EQ(std::memcmp(got.bits(), want.bits(), want.byteCount()), 0);
        }
    }
}

// Each row is handed over in one buffer that is overwritten once it has been pushed; a
// destination row must be final as soon as the last source row it covers is in.
TEST(AreaReduce, WritesEachRowOnceItsSourceRowsAreIn) {
    const SizeCase cases[] = {
        {"2x", 2 * 21, 2 * 5, 21, 5}, {"1.5", 3 * 11, 3 * 4, 2 * 11, 2 * 4},
        {"odd sizes", 29, 23, 11, 7}, {"odd sizes, a large area (32-bit sums)", 401, 50, 200, 7},
        {"same size", 9, 4, 9, 4},
    };
    std::mt19937_64 rng(7);
    for (const SizeCase& c : cases) {
        const Raster src = randomPicture(rng, c.sw, c.sh, 0);
        const Raster want = reference(src, c.w, c.h);
        for (detail::Isa isa : isas()) {
            SCOPED_TRACE(std::string(c.what) + ", " + nameOf(isa));
            Raster got(c.w, c.h);
            AreaReducer reducer(c.sw, c.sh, got, isa);
            std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(c.sw));
            int finished = 0;
            for (int j = 0; j < c.sh; ++j) {
                EXPECT_FALSE(reducer.done());
                std::memcpy(row.data(), src.scanLine(j), row.size());
                reducer.pushRow(row.data());
                std::fill(row.begin(), row.end(), std::uint8_t{0xA5});
                // Destination row k is covered by source rows up to (k + 1) * sh / h.
                const int now = (j + 1) * c.h / c.sh;
                ASSERT_EQ(reducer.finishedRows(), now) << "after source row " << j;
                for (; finished < now; ++finished) {
                    EXPECT_EQ(std::memcmp(got.scanLine(finished), want.scanLine(finished),
                                          3 * static_cast<std::size_t>(c.w)),
                              0)
                        << "row " << finished << " after source row " << j;
                }
            }
            EXPECT_TRUE(reducer.done());
            // A row past the last one changes nothing.
            std::fill(row.begin(), row.end(), std::uint8_t{0xFF});
            reducer.pushRow(row.data());
            EXPECT_EQ(reducer.finishedRows(), c.h);
            EXPECT_TRUE(got == want) << firstDifference(want, got);
        }
    }
}

TEST(AreaReduce, RoundsTheMeanHalfUp) {
    struct Example {
        const char* what;
        int sw, sh, w, h;
        std::vector<int> src;
        std::vector<int> want;
    };
    const Example examples[] = {
        {"1/4 rounds down", 2, 2, 1, 1, {0, 0, 0, 1}, {0}},
        {"3/4 rounds up", 2, 2, 1, 1, {0, 1, 1, 1}, {1}},
        {"1/2 rounds up", 2, 2, 1, 1, {0, 0, 1, 1}, {1}},
        {"254.5 rounds up", 2, 2, 1, 1, {254, 255, 255, 254}, {255}},
        // 3 -> 2: the middle pixel is shared, a third of its width to each side.
        {"2/3 of one pixel", 3, 1, 2, 1, {3, 0, 0}, {2, 0}},
        {"the shared pixel", 3, 1, 2, 1, {0, 3, 0}, {1, 1}},
        {"3/6 rounds up", 3, 2, 2, 1, {0, 3, 0, 0, 0, 0}, {1, 1}},
        {"2/6 rounds down", 3, 2, 2, 1, {0, 2, 0, 0, 0, 0}, {0, 0}},
    };
    for (const Example& e : examples) {
        const Raster src = greyRaster(e.sw, e.sh, e.src);
        EXPECT_EQ(greyValues(reference(src, e.w, e.h)), e.want) << e.what << ", reference";
        for (detail::Isa isa : isas()) {
            Raster got(e.w, e.h);
            detail::reduceArea(src, got, isa);
            EXPECT_EQ(greyValues(got), e.want) << e.what << ", " << nameOf(isa);
        }
    }
}

// Destination pixels of n source pixels each (4n x rows to 4 x rows), every channel made
// to sum to one side of a rounding boundary: n * k - n / 2 is the smallest sum whose mean
// rounds to k, one less rounds to k - 1. Areas on both sides of the limits of the
// vector kernels' sums, and areas (41, 61) whose reciprocal as a float is short enough
// that a float quotient taken without a margin falls below some of the boundaries.
TEST(AreaReduce, RoundsRightAtEveryBoundary) {
    struct Target {
        std::int64_t sum;
        int want;
    };
    for (const std::int64_t n : {2, 3, 9, 25, 41, 49, 61, 255, 1000, 16383, 16384, 16385, 40000}) {
        std::vector<Target> targets;
        for (int k = 1; k <= 255; ++k) {
            targets.push_back({n * k - n / 2 - 1, k - 1});
            targets.push_back({n * k - n / 2, k});
        }
        constexpr int kWidth = 4;
        const int rows = static_cast<int>((targets.size() + 3 * kWidth - 1) / (3 * kWidth));
        const int sw = static_cast<int>(n) * kWidth;
        Raster src(sw, rows);
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const std::int64_t sum = targets[t].sum;
            const auto px = static_cast<int>(t / 3);
            std::uint8_t* block = src.scanLine(px / kWidth) + 3 * n * (px % kWidth) + t % 3;
            for (std::int64_t j = 0; j < n; ++j) {
                block[3 * j] = static_cast<std::uint8_t>(sum / n + (j < sum % n ? 1 : 0));
            }
        }
        for (detail::Isa isa : isas()) {
            Raster got(kWidth, rows);
            detail::reduceArea(src, got, isa);
            for (std::size_t t = 0; t < targets.size(); ++t) {
                const auto px = static_cast<int>(t / 3);
                const int value = got.scanLine(px / kWidth)[3 * (px % kWidth) + t % 3];
                ASSERT_EQ(value, targets[t].want)
                    << "n " << n << ", sum " << targets[t].sum << ", " << nameOf(isa);
            }
        }
    }
}

TEST(AreaReduce, RefusesSizesItCannotTake) {
    struct Bad {
        const char* what;
        int sw, sh, w, h;
        const char* text;
    };
    const Bad cases[] = {
        {"negative width", -4, 4, 2, 2, texts::kNegativeSize},
        {"negative height", 4, -1, 2, 2, texts::kNegativeSize},
        {"empty source", 0, 4, 2, 2, texts::kEmptySource},
        {"empty destination", 4, 4, 0, 0, texts::kDivisionByZero},
        {"destination wider", 4, 4, 5, 4, texts::kNotAReduction},
        {"destination taller", 4, 4, 4, 5, texts::kNotAReduction},
        {"source larger than any raster", 1 << 15, 1 << 14, 2, 2, texts::kRasterTooLarge},
    };
    for (const Bad& c : cases) {
        Raster into(c.w, c.h);
        try {
            AreaReducer reducer(c.sw, c.sh, into);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.text) << c.what;
        }
    }
}

}  // namespace
}  // namespace imaging
