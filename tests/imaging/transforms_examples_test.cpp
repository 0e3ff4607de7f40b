// The worked examples of the resize, the rotation and the mirrors, checked on the
// literal reference (so that the reference itself is known to be right) and on every
// engine of the fast code; then how each transform fails.

#include <cfenv>
#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/error_texts.h"
#include "imaging/mirror.h"
#include "imaging/reference_transforms.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"
#include "imaging/transform_engine.h"
#include "imaging/transform_test_support.h"

namespace imaging {
namespace {

using testing::allEngines;
using testing::describe;
using testing::greyRaster;
using testing::greyValues;

// Runs one table through the reference and the fast SetByte, because both resizes end in this
// rounding and would differ by one grey level wherever the two disagreed.
TEST(SetByte, RoundsHalvesToEvenAndClamps) {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);  // the reference's lrint relies on it
    struct Case {
        // Has to be long double: doubles near 86.5 are 2^-46 apart, so 86.5 + 2^-56 stored as a
        // double would become 86.5 and round to the even 86 instead of 87.
        long double value;
        int want;
    };
    const Case cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {87.5L, 88},
        {11.5L, 12},
        {10.5L, 10},
        {0.5L, 0},
        {1.5L, 2},
        {254.5L, 254},
        {253.5L, 254},
        {2.4L, 2},
        {2.6L, 3},
        {0.0L, 0},
        {255.0L, 255},
        {255.4L, 255},
        {255.5L, 255},
        {256.5L, 255},
        {300.0L, 255},
        {1e30L, 255},
        {-0.4L, 0},
        {-0.5L, 0},
        {-3.0L, 0},
        {-1e30L, 0},
        // Just beside a half, closer than a double can say: only the extended value knows.
        {86.5L + 0x1p-56L, 87},
        {86.5L - 0x1p-56L, 86},
        {87.5L - 0x1p-56L, 87},
        {0.5L + 0x1p-63L, 1},
    };
    // The message shows the value as a double, so a failing case just beside a half is printed as
    // the half itself.
    for (const Case& c : cases) {
        EXPECT_EQ(reference::SetByte(c.value), c.want) << static_cast<double>(c.value);
        EXPECT_EQ(SetByte(c.value), c.want) << static_cast<double>(c.value);
    }
    // Checked on the fast version only. NaN fails both range comparisons of the reference and
    // would reach std::lrint, whose result for NaN is unspecified.
    EXPECT_EQ(SetByte(std::nanl("")), 0);
}

// ----------------------------------------------------------------------------------
// Resize

struct ResizeExample {
    // Shown in failure messages to tell which example broke.
    const char* what;
    int srcW, srcH;
    // Grey levels row by row, srcW * srcH of them; greyRaster indexes the list without checking
    // its length.
    std::vector<int> src;
    int dstW, dstH;
    // Expected grey levels in the same order, dstW * dstH of them. An actual pixel whose channels
    // differ is reported as -1 and so can't match.
    std::vector<int> want;
};

// Each value can be worked out by hand: destination x reads source position x * srcW / dstW, and
// the fraction weighs the pixel to its right. In "3 to 7", x = 4 lands on 12/7 = 1.714, giving
// 0.286 * 100 + 0.714 * 200 = 171.4, so 171. At x = 5 the position is 2.14; there is no fourth
// pixel, so the last one serves as both neighbours and gives 200.
std::vector<ResizeExample> resizeExamples() {
    // Values 0 to 15 in reading order, so each result names its source pixel. Halving steps by
    // exactly 2, the fractions are zero and nothing is averaged: rows 0 and 2 meet columns 0 and 2
    // in 0, 2, 8 and 10.
    std::vector<int> ramp16;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) ramp16.push_back(4 * r + c);
    }
    return {
        {"11.5 goes up to 12", 2, 1, {10, 13}, 4, 1, {10, 12, 13, 13}},
        {"10.5 goes to the even 10", 2, 1, {10, 11}, 4, 1, {10, 10, 11, 11}},
        {"2x2 to 4x4, centre 87.5 to 88",
         2,
         2,
         {0, 100, 200, 50},
         4,
         4,
         {0, 50, 100, 100, 100, 88, 75, 75, 200, 125, 50, 50, 200, 125, 50, 50}},
        {"halving takes point samples", 4, 4, ramp16, 2, 2, {0, 2, 8, 10}},
        {"15.5 goes up to 16", 3, 1, {0, 10, 21}, 2, 1, {0, 16}},
        {"3 to 7", 3, 1, {0, 100, 200}, 7, 1, {0, 43, 86, 129, 171, 200, 200}},
        {"2 to 3", 2, 1, {0, 255}, 3, 1, {0, 170, 255}},
        {"1 pixel wide", 1, 2, {0, 9}, 3, 3, {0, 0, 0, 6, 6, 6, 9, 9, 9}},
        {"1x1 fills any size", 1, 1, {77}, 5, 3, std::vector<int>(15, 77)},
        {"same size copies",
         3,
         3,
         {1, 20, 3, 40, 5, 60, 7, 80, 9},
         3,
         3,
         {1, 20, 3, 40, 5, 60, 7, 80, 9}},
    };
}

TEST(Resize, WorkedExamples) {
    for (const ResizeExample& ex : resizeExamples()) {
        const Raster src = greyRaster(ex.srcW, ex.srcH, ex.src);
        const Raster ref = reference::BitmapResize_Bilinear(src, ex.dstW, ex.dstH);
        // The size is settled first because greyValues returns a flat list: a 2 x 8 result could
        // otherwise pass for a 4 x 4 one.
        ASSERT_EQ(ref.width(), ex.dstW) << ex.what;
        ASSERT_EQ(ref.height(), ex.dstH) << ex.what;
        EXPECT_EQ(greyValues(ref), ex.want) << "reference: " << ex.what;
        for (const detail::Engine& e : allEngines()) {
            // Compares whole rasters with the reference, which has just been held against the
            // hand-worked values, so an engine is tied to both.
            EXPECT_EQ(detail::resize(src, ex.dstW, ex.dstH, e), ref)
                << describe(e) << ": " << ex.what;
        }
        // The entry point that takes no engine must give the same pixels as the engines named
        // explicitly.
        EXPECT_EQ(BitmapResize_Bilinear(src, ex.dstW, ex.dstH), ref) << ex.what;
    }
}

// Fixes which error wins when several apply, as well as the fact that each of these calls fails.
TEST(Resize, FailsBeforeMakingAnythingAndLeavesTheSourceAlone) {
    struct Case {
        int srcW, srcH, dstW, dstH;
        const char* text;
    };
    // A zero target side is judged as the division source / target: 4 / 0 is a division by zero, 0
    // / 0 an invalid operation. This comes before the check for an empty source, so 0x3 to 5x0
    // reports the 3 / 0 of its height, while 0x0 to 3x3 divides without trouble and is then
    // refused as empty. INT_MAX x INT_MAX also needs a pixel count wider than int, or the product
    // would overflow before it could be compared with a limit.
    const Case cases[] = {
        {4, 3, 0, 5, texts::kDivisionByZero},
        {4, 3, 5, 0, texts::kDivisionByZero},
        {4, 3, 0, 0, texts::kDivisionByZero},
        {0, 3, 0, 5, texts::kInvalidOperation},
        {4, 0, 5, 0, texts::kInvalidOperation},
        {0, 0, 0, 0, texts::kInvalidOperation},
        {0, 3, 5, 0, texts::kDivisionByZero},
        {0, 0, 3, 3, texts::kEmptySource},
        {5, 0, 3, 3, texts::kEmptySource},
        {4, 3, -2, 5, texts::kNegativeSize},
        {4, 3, 5, -1, texts::kNegativeSize},
        {4, 3, 1 << 15, 1 << 14, texts::kRasterTooLarge},  // 2^29 pixels
        {4, 3, INT_MAX, 1, texts::kRasterTooLarge},
        {4, 3, INT_MAX, INT_MAX, texts::kRasterTooLarge},
        {1, 1, 1 << 28, 2, texts::kRasterTooLarge},
    };
    for (const Case& c : cases) {
        const Raster src = testing::greyRaster(
            c.srcW, c.srcH, std::vector<int>(static_cast<std::size_t>(c.srcW * c.srcH), 9));
        const Raster before = src;
        for (const detail::Engine& e : allEngines()) {
            // A try block instead of EXPECT_THROW, because the text has to be compared too. An
            // exception of another type is not caught here and fails the test.
            try {
                detail::resize(src, c.dstW, c.dstH, e);
                ADD_FAILURE() << "no error for " << c.dstW << "x" << c.dstH;
            } catch (const Error& err) {
                EXPECT_STREQ(err.what(), c.text)
                    << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
            }
            EXPECT_EQ(src, before);
        }
    }
}

// ----------------------------------------------------------------------------------
// Rotation

// The 4 x 3 picture of the examples: rows a, b, c, columns 0 to 3.
TRGBStr label(char row, int col) {
    // Puts row and column into one channel, so c2 is 22, and keeps the other two constant but
    // different, so that swapped channels show. Columns must stay below 10: a10 would equal b0.
    return TRGBStr{static_cast<std::uint8_t>(10 * (row - 'a') + col), 100, 7};
}

// Every pixel gets its own label as long as the width is at most 10, which lets a test say exactly
// where each one went.
Raster labelled(int width, int height) {
    Raster r(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) r.setPixel(x, y, label(static_cast<char>('a' + y), x));
    }
    return r;
}

// Rows of tokens such as "a0 b1 ~", where ~ is a cream pixel.
Raster picture(const std::vector<std::string>& rows) {
    // Tokens are gathered first because the raster's size comes from them. The first row sets the
    // width, so the other rows must have at least as many tokens.
    std::vector<std::vector<TRGBStr>> pixels;
    for (const std::string& row : rows) {
        std::istringstream in(row);
        std::vector<TRGBStr> line;
        for (std::string token; in >> token;) {
            // Only one digit is read for the column, so a token can name columns 0 to 9.
            line.push_back(token == "~" ? toPixel(clCream) : label(token[0], token[1] - '0'));
        }
        pixels.push_back(line);
    }
    // An empty list of rows gives a 0 x 0 raster; pixels[0] is not touched then.
    Raster r(static_cast<int>(pixels.empty() ? 0 : pixels[0].size()),
             static_cast<int>(pixels.size()));
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            r.setPixel(x, y, pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
        }
    }
    return r;
}

// Runs the reference and every engine on a copy of src; all must give want.
void expectRotation(const Raster& src, double angle, const Raster& want, const std::string& what) {
    // Rotation replaces its argument, so the reference and each engine start from a fresh copy;
    // reusing one would turn an already turned picture.
    Raster ref = src;
    reference::Rotate(ref, angle);
    EXPECT_EQ(ref, want) << "reference, " << what << ": " << testing::firstDifference(want, ref);
    for (const detail::Engine& e : allEngines()) {
        Raster got = src;
        detail::rotate(got, angle, e);
        EXPECT_EQ(got, want) << describe(e) << ", " << what << ": "
                             << testing::firstDifference(want, got);
    }
    // Also goes through the entry point that takes no engine.
    Raster got = src;
    Rotate(got, angle);
    EXPECT_EQ(got, want) << what;
}

TEST(Rotate, WorkedExamplesOnTheFourByThreePicture) {
    const Raster abc = labelled(4, 3);
    struct Case {
        double angle;
        std::vector<std::string> want;
    };
    // Quarter and half turns lose a row or a column because positions are truncated towards zero
    // after adding 1/2. At 90 degrees the bottom corner y = 2 moves to x = -2, and -2 + 0.5 = -1.5
    // becomes -1. The columns then run from -1 to 0: two, not three, and row c is gone.
    // Destination (0, 0) stands for x = -1, which maps back to source row 1 + 0.5, truncated to 1,
    // hence b0 in the first place.
    const Case cases[] = {
        {0, {"a0 a1 a2 a3", "b0 b1 b2 b3", "c0 c1 c2 c3"}},
        {360, {"a0 a1 a2 a3", "b0 b1 b2 b3", "c0 c1 c2 c3"}},
        {-360, {"a0 a1 a2 a3", "b0 b1 b2 b3", "c0 c1 c2 c3"}},
        {90, {"b0 a0", "b1 a1", "b2 a2", "b3 a3"}},
        {-270, {"b0 a0", "b1 a1", "b2 a2", "b3 a3"}},
        {-90, {"a2 b2 c2", "a1 b1 c1", "a0 b0 c0"}},
        {270, {"a2 b2 c2", "a1 b1 c1", "a0 b0 c0"}},
        {180, {"b2 b1 b0", "a2 a1 a0"}},
        {-180, {"b2 b1 b0", "a2 a1 a0"}},
        {30, {"a0 a1 a2 ~", "b1 a1 a2 a3", "c1 b2 b3 ~", "~ c2 c3 ~"}},
        {-30, {"a1 a1 a2 b3 ~", "a0 b1 b2 c3 c3", "b0 b0 c1 c2 ~", "c0 c0 ~ ~ ~"}},
    };
    for (const Case& c : cases) {
        expectRotation(abc, c.angle, picture(c.want), std::to_string(c.angle) + " degrees");
    }
}

// Generalises the examples above to other sizes with closed formulas, so the expected picture does
// not come from the reference's own trigonometry.
TEST(Rotate, QuarterAndHalfTurnsFollowTheSnappingRule) {
    // Destination size and source pixel of destination (x, y), for a W x H source.
    struct Rule {
        double angle;
        // Tells which sizes the formulas hold for. A side of one pixel has its far corner at 0,
        // which does not move, so nothing is lost there and the "minus one" sizes would be wrong.
        bool (*applies)(int w, int h);
        int (*width)(int w, int h);
        int (*height)(int w, int h);
        // Maps a destination pixel back to its source pixel through sx and sy. For 90 degrees on a
        // 5 x 4 source the result is 3 x 5: (0, 0) reads column 0 of row 2, and (2, 4) reads
        // column 4 of row 0. Row 3 is not read at all.
        void (*source)(int w, int h, int x, int y, int& sx, int& sy);
    };
    const Rule rules[] = {
        {90, [](int, int h) { return h >= 2; }, [](int, int h) { return h - 1; },
         [](int w, int) { return w; },
         [](int, int h, int x, int y, int& sx, int& sy) { sx = y, sy = h - 2 - x; }},
        {-270, [](int, int h) { return h >= 2; }, [](int, int h) { return h - 1; },
         [](int w, int) { return w; },
         [](int, int h, int x, int y, int& sx, int& sy) { sx = y, sy = h - 2 - x; }},
        {90, [](int, int h) { return h == 1; }, [](int, int) { return 1; },
         [](int w, int) { return w; },
         [](int, int, int, int y, int& sx, int& sy) { sx = y, sy = 0; }},
        {-90, [](int w, int) { return w >= 2; }, [](int, int h) { return h; },
         [](int w, int) { return w - 1; },
         [](int w, int, int x, int y, int& sx, int& sy) { sx = w - 2 - y, sy = x; }},
        {270, [](int w, int) { return w >= 2; }, [](int, int h) { return h; },
         [](int w, int) { return w - 1; },
         [](int w, int, int x, int y, int& sx, int& sy) { sx = w - 2 - y, sy = x; }},
        {180, [](int w, int h) { return w >= 2 && h >= 2; }, [](int w, int) { return w - 1; },
         [](int, int h) { return h - 1; },
         [](int w, int h, int x, int y, int& sx, int& sy) { sx = w - 2 - x, sy = h - 2 - y; }},
        {-180, [](int w, int h) { return w >= 2 && h >= 2; }, [](int w, int) { return w - 1; },
         [](int, int h) { return h - 1; },
         [](int w, int h, int x, int y, int& sx, int& sy) { sx = w - 2 - x, sy = h - 2 - y; }},
        {0, [](int, int) { return true; }, [](int w, int) { return w; },
         [](int, int h) { return h; },
         [](int, int, int x, int y, int& sx, int& sy) { sx = x, sy = y; }},
        {360, [](int, int) { return true; }, [](int w, int) { return w; },
         [](int, int h) { return h; },
         [](int, int, int x, int y, int& sx, int& sy) { sx = x, sy = y; }},
        {-360, [](int, int) { return true; }, [](int w, int) { return w; },
         [](int, int h) { return h; },
         [](int, int, int x, int y, int& sx, int& sy) { sx = x, sy = y; }},
    };
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937_64 rng(17);
    const int sizes[][2] = {{1, 1}, {4, 3}, {5, 4},   {7, 2}, {2, 7},
                            {6, 1}, {1, 6}, {33, 17}, {40, 9}};
    for (const Rule& rule : rules) {
        for (const auto& size : sizes) {
            const int w = size[0];
            const int h = size[1];
            // Sizes that a rule does not cover are skipped; 180 degrees, for example, is not tried
            // here on a picture one pixel wide.
            if (!rule.applies(w, h)) continue;
            const Raster src = testing::randomRaster(rng, w, h, testing::Content::Noise);
            // No cream is filled in, since at these angles each destination pixel has a source
            // pixel and the loops below overwrite the whole raster.
            Raster want(rule.width(w, h), rule.height(w, h));
            for (int y = 0; y < want.height(); ++y) {
                for (int x = 0; x < want.width(); ++x) {
                    int sx = 0;
                    int sy = 0;
                    rule.source(w, h, x, y, sx, sy);
                    want.setPixel(x, y, src.pixel(sx, sy));
                }
            }
            expectRotation(src, rule.angle, want,
                           std::to_string(rule.angle) + " degrees on " + std::to_string(w) + "x" +
                               std::to_string(h));
        }
    }
}

// With one pixel all four corners are (0, 0), which any angle leaves in place: 0 + 0.5 truncates
// to 0, so the result is 1 x 1 and reads its own pixel.
TEST(Rotate, OnePixelStaysAndAnEmptyPictureTurnsCream) {
    const Raster one = picture({"a0"});
    for (double angle : {0.0, 1.0, 30.0, 45.0, 90.0, 135.0, 180.0, -77.7, 1234.5, 1e6}) {
        expectRotation(one, angle, one, "1x1 at " + std::to_string(angle));
    }
    expectRotation(Raster(), 0, picture({"~"}), "empty at 0");
    // The far corner of an empty picture is at -1. Half a turn takes it to 1, and 1.5 truncates to
    // 1, so each side spans 0 to 1: two pixels, both without a source.
    expectRotation(Raster(), 180, picture({"~ ~", "~ ~"}), "empty at 180");
    // Corner x = -1 snaps to trunc(-0.5) = 0: a 0 x 5 picture keeps its height.
    expectRotation(Raster(0, 5), 0, picture({"~", "~", "~", "~", "~"}), "0x5 at 0");
}

TEST(Rotate, RefusesMeaninglessAnglesAndHugeResultsLeavingTheSourceAlone) {
    const Raster abc = labelled(4, 3);
    // 2^63 radians is about 5.2845e20 degrees.
    const double badAngles[] = {std::nan(""), INFINITY, -INFINITY, 1e300,
                                -1e300,       5.285e20, -5.285e20};
    // NaN belongs in this list because it compares false with everything: a check written as "too
    // large" would let it through, while "not below the limit" refuses it.
    for (double angle : badAngles) {
        for (const detail::Engine& e : allEngines()) {
            Raster r = abc;
            try {
                detail::rotate(r, angle, e);
                ADD_FAILURE() << "no error at " << angle;
            } catch (const Error& err) {
                EXPECT_STREQ(err.what(), texts::kBadAngle);
            }
            EXPECT_EQ(r, abc);
        }
        Raster ref = abc;
        EXPECT_THROW(reference::Rotate(ref, angle), Error);
    }
    // Doubles of this size are 65536 degrees apart, so the direction means nothing and no
    // particular picture is expected, only a result that is not empty.
    for (double angle : {5.284e20, -5.284e20}) {  // just below the limit: some picture
        Raster r = abc;
        EXPECT_NO_THROW(Rotate(r, angle));
        EXPECT_FALSE(r.empty());
    }

    // A long thin line turned by 45 degrees would need about 741000 x 741000 pixels.
    const Raster line(1 << 20, 1);
    Raster r = line;
    try {
        // The turned line would need about 5.5e11 pixels, far above the 2^29 already refused
        // elsewhere, so the size has to be rejected before the source is replaced.
        Rotate(r, 45);
        ADD_FAILURE() << "no error for a huge result";
    } catch (const Error& err) {
        EXPECT_STREQ(err.what(), texts::kRasterTooLarge);
    }
    EXPECT_EQ(r, line);
}

// ----------------------------------------------------------------------------------
// Mirrors

TEST(Mirror, ReversesRowsOrColumnsAndTwiceRestores) {
    // One row and one column are enough to show the direction: a mix-up of the two mirrors would
    // leave these pictures unchanged.
    EXPECT_EQ(mirrorLeftRight(picture({"a0 a1 a2"})), picture({"a2 a1 a0"}));
    EXPECT_EQ(mirrorTopBottom(picture({"a0", "b0", "c0"})), picture({"c0", "b0", "a0"}));
    EXPECT_EQ(reference::MirrorLeftRight(picture({"a0 a1 a2"})), picture({"a2 a1 a0"}));
    EXPECT_EQ(reference::MirrorTopBottom(picture({"a0", "b0", "c0"})), picture({"c0", "b0", "a0"}));

    // With a side of 0 the last column or row would have index -1, so the mirrors must do nothing
    // rather than start from it.
    for (const Raster& empty : {Raster(), Raster(0, 5), Raster(5, 0)}) {
        EXPECT_EQ(mirrorLeftRight(empty), empty);
        EXPECT_EQ(mirrorTopBottom(empty), empty);
        Raster turned = empty;
        mirrorLeftRightInPlace(turned);
        mirrorTopBottomInPlace(turned);
        EXPECT_EQ(turned, empty);
    }

    // Widths around the five-pixel steps of the vector loop and its tail.
    std::mt19937_64 rng(5);
    // Widths 1 to 40 meet each remainder of a division by five eight times, including widths too
    // small for a single step. Odd heights have a middle row that must stay where it is when rows
    // are swapped in place.
    for (int w = 1; w <= 40; ++w) {
        for (int h : {1, 2, 7}) {
            const Raster src = testing::randomRaster(rng, w, h, testing::Content::Noise);
            const Raster lr = reference::MirrorLeftRight(src);
            for (const detail::Engine& e : allEngines()) {
                EXPECT_EQ(detail::mirrorLeftRight(src, e), lr)
                    << describe(e) << " " << w << "x" << h;
                // Needs no reference: mirroring twice must give back the source, whatever the
                // single mirror was compared with.
                EXPECT_EQ(detail::mirrorLeftRight(detail::mirrorLeftRight(src, e), e), src);
                Raster turned = src;
                detail::mirrorLeftRightInPlace(turned, e);
                EXPECT_EQ(turned, lr) << describe(e) << " in place " << w << "x" << h;
            }
            // Outside the engine loop because the top-bottom mirror is called without an engine;
            // repeating it for each one would test the same thing again.
            EXPECT_EQ(mirrorTopBottom(src), reference::MirrorTopBottom(src)) << w << "x" << h;
            EXPECT_EQ(mirrorTopBottom(mirrorTopBottom(src)), src);
            Raster turned = src;
            mirrorTopBottomInPlace(turned);
            EXPECT_EQ(turned, reference::MirrorTopBottom(src)) << "in place " << w << "x" << h;
        }
    }
}

}  // namespace
}  // namespace imaging
