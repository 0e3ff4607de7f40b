// The fast transforms against the literal reference on many random pictures, sizes,
// factors and angles: every byte must agree, and every failure must be the same
// failure. Sizes include 0, so that (under the sanitizer build) these runs also show
// that nothing is read or written outside a raster.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/error_texts.h"
#include "imaging/mirror.h"
#include "imaging/reference_transforms.h"
#include "imaging/transform_engine.h"
#include "imaging/transform_test_support.h"

namespace imaging {
namespace {

using testing::Content;
using testing::describe;

// The result of a transform: a raster, or the text of its error.
struct Outcome {
    std::string error;
    Raster raster;
};

Outcome outcomeOf(const std::function<Raster()>& run) {
    try {
        return {"", run()};
    } catch (const Error& e) {
        return {e.what(), Raster()};
    }
}

// Compares and, on a difference, says where; returns whether they agree.
bool agree(const Outcome& want, const Outcome& got, std::string& why) {
    if (want.error != got.error) {
        why = "error '" + got.error + "', want '" + want.error + "'";
        return false;
    }
    if (!(want.raster == got.raster)) {
        why = testing::firstDifference(want.raster, got.raster);
        return false;
    }
    return true;
}

int uniform(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Sizes up to max, half of them small (most pictures here are small; big ones are slow
// for the reference).
int side(std::mt19937_64& rng, int max) {
    return rng() % 2 ? uniform(rng, 1, std::min(max, 40)) : uniform(rng, 1, max);
}

Content anyContent(std::mt19937_64& rng) {
    return static_cast<Content>(rng() % 3);
}

// ----------------------------------------------------------------------------------
// Resize

struct ResizeCase {
    int sw, sh, dw, dh;
};

using ResizeRegime = ResizeCase (*)(std::mt19937_64&);

ResizeCase integerEnlarge(std::mt19937_64& rng) {
    const int kx = uniform(rng, 2, 6);
    const int ky = uniform(rng, 2, 6);
    const int sw = side(rng, 300 / kx);
    const int sh = side(rng, 300 / ky);
    return {sw, sh, sw * kx, sh * ky};
}

ResizeCase integerShrink(std::mt19937_64& rng) {
    const int kx = uniform(rng, 2, 6);
    const int ky = uniform(rng, 2, 6);
    const int dw = side(rng, 300 / kx);
    const int dh = side(rng, 300 / ky);
    return {dw * kx, dh * ky, dw, dh};
}

// Exactly twice the size on both sides (magnification 2): integer kernels of their own.
ResizeCase exactDouble(std::mt19937_64& rng) {
    const int sw = side(rng, 150);
    const int sh = side(rng, 150);
    return {sw, sh, 2 * sw, 2 * sh};
}

// What the cut-out's scaling asks for: the size times a factor, truncated.
ResizeCase decimalFactor(std::mt19937_64& rng) {
    static const double factors[] = {0.1, 0.3, 0.5, 0.7, 0.9, 1.1, 1.25, 1.5, 1.7, 2.5, 3.3};
    const double f = factors[rng() % std::size(factors)];
    const int sw = side(rng, std::min(300, static_cast<int>(300 / f)));
    const int sh = side(rng, std::min(300, static_cast<int>(300 / f)));
    return {sw, sh, std::max(1, static_cast<int>(sw * f)), std::max(1, static_cast<int>(sh * f))};
}

ResizeCase oddRatio(std::mt19937_64& rng) {
    return {side(rng, 300), side(rng, 300), side(rng, 300), side(rng, 300)};
}

ResizeCase onePixelWide(std::mt19937_64& rng) {
    ResizeCase c = oddRatio(rng);
    (rng() % 2 ? c.sw : c.dw) = 1;
    return c;
}

ResizeCase onePixelHigh(std::mt19937_64& rng) {
    ResizeCase c = oddRatio(rng);
    (rng() % 2 ? c.sh : c.dh) = 1;
    return c;
}

// Any sizes from 0 to 300, empty sources and zero targets included.
ResizeCase anySize(std::mt19937_64& rng) {
    auto any = [&] { return rng() % 8 == 0 ? 0 : side(rng, 300); };
    return {any(), any(), any(), any()};
}

TEST(ResizeRandom, MatchesTheReferenceInEveryRegime) {
    const struct {
        const char* name;
        ResizeRegime draw;
    } regimes[] = {
        {"integer enlarge", integerEnlarge},
        {"integer shrink", integerShrink},
        {"exact double", exactDouble},
        {"decimal factor", decimalFactor},
        {"odd ratio", oddRatio},
        {"one pixel wide", onePixelWide},
        {"one pixel high", onePixelHigh},
        {"any size", anySize},
    };
    constexpr int kCasesPerRegime = 1500;
    const std::vector<detail::Engine> engines = testing::allEngines();
    std::mt19937_64 rng(20240611);
    for (const auto& regime : regimes) {
        int mismatches = 0;
        for (int i = 0; i < kCasesPerRegime; ++i) {
            const ResizeCase c = regime.draw(rng);
            const Content content = anyContent(rng);
            const Raster src = testing::randomRaster(rng, c.sw, c.sh, content);
            const detail::Engine& engine = engines[static_cast<std::size_t>(i) % engines.size()];
            const Outcome want =
                outcomeOf([&] { return reference::BitmapResize_Bilinear(src, c.dw, c.dh); });
            const Outcome got = outcomeOf([&] { return detail::resize(src, c.dw, c.dh, engine); });
            std::string why;
            if (!agree(want, got, why) && ++mismatches <= 5) {
                ADD_FAILURE() << regime.name << ", " << describe(engine) << ", content "
                              << static_cast<int>(content) << ": " << c.sw << "x" << c.sh << " to "
                              << c.dw << "x" << c.dh << ": " << why;
            }
        }
        EXPECT_EQ(mismatches, 0) << regime.name;
    }
}

// Doubling at every width around the vector steps (16 source pixels a step, each step
// reading one pixel further), on pictures full of halves and quarters to round: rows of
// 0 and 255 and of neighbouring values.
TEST(ResizeRandom, DoublingMatchesTheReferenceAtEveryWidth) {
    std::mt19937_64 rng(4242);
    for (int w = 1; w <= 70; ++w) {
        for (int h = 1; h <= 3; ++h) {
            for (const Content content :
                 {Content::Noise, Content::BlackAndWhite, Content::NearlyFlat}) {
                const Raster src = testing::randomRaster(rng, w, h, content);
                const Raster want = reference::BitmapResize_Bilinear(src, 2 * w, 2 * h);
                for (const detail::Engine& engine : testing::allEngines()) {
                    const Raster got = detail::resize(src, 2 * w, 2 * h, engine);
                    ASSERT_EQ(got, want) << describe(engine) << ": " << w << "x" << h << ": "
                                         << testing::firstDifference(want, got);
                }
            }
        }
    }
}

// Every pair and many quadruples of byte values through the doubling's rounding: a
// 256 x 2 picture whose rows hold all values, in order and shuffled, at every shift.
TEST(ResizeRandom, DoublingRoundsEveryHalfAndQuarterLikeTheReference) {
    std::mt19937_64 rng(8);
    std::vector<int> values(256);
    for (int v = 0; v < 256; ++v) values[static_cast<std::size_t>(v)] = v;
    for (int shift = 0; shift < 256; shift += 3) {
        std::vector<int> rows(2 * 256);
        std::shuffle(values.begin(), values.end(), rng);
        for (int x = 0; x < 256; ++x) {
            rows[static_cast<std::size_t>(x)] = (x + shift) % 256;
            rows[static_cast<std::size_t>(256 + x)] = values[static_cast<std::size_t>(x)];
        }
        const Raster src = testing::greyRaster(256, 2, rows);
        const Raster want = reference::BitmapResize_Bilinear(src, 512, 4);
        for (const detail::Engine& engine : testing::allEngines()) {
            const Raster got = detail::resize(src, 512, 4, engine);
            ASSERT_EQ(got, want) << describe(engine) << ", shift " << shift << ": "
                                 << testing::firstDifference(want, got);
        }
    }
}

// Every target width from 1 to 70 (blocks of 16 columns and their tails) at ratios on
// both sides of the widest window the byte-permute kernels take (16 columns reading at
// most 128 source bytes, a ratio of about 2.6): windowed and gathered rows alike, with
// plain samples (ratio 2, rows halved too) among them.
TEST(ResizeRandom, EveryWidthAroundTheColumnBlocksMatchesTheReference) {
    std::mt19937_64 rng(515);
    for (const double ratio : {0.37, 1.0, 1.5, 2.0, 2.5, 2.6, 2.7, 3.1}) {
        for (int dw = 1; dw <= 70; ++dw) {
            const int sw = std::max(1, static_cast<int>(std::lround(dw * ratio)));
            const int sh = ratio == 2.0 ? 6 : 4;
            const int dh = ratio == 2.0 ? 3 : 5;
            const Raster src = testing::randomRaster(rng, sw, sh, Content::Noise);
            const Raster want = reference::BitmapResize_Bilinear(src, dw, dh);
            for (const detail::Engine& engine : testing::allEngines()) {
                const Raster got = detail::resize(src, dw, dh, engine);
                ASSERT_EQ(got, want) << describe(engine) << ": " << sw << "x" << sh << " to " << dw
                                     << "x" << dh << ": " << testing::firstDifference(want, got);
            }
        }
    }
}

// Targets wider than the column tiles of the fast code (16384), and wide sources.
TEST(ResizeRandom, VeryWidePicturesMatchTheReference) {
    const ResizeCase cases[] = {
        {5, 3, 40000, 2},     {3, 2, 16385, 3}, {20000, 2, 17000, 3},
        {16384, 1, 16384, 2}, {40001, 2, 3, 5}, {7, 1, 33000, 1},
    };
    std::mt19937_64 rng(99);
    for (const ResizeCase& c : cases) {
        const Raster src = testing::randomRaster(rng, c.sw, c.sh, Content::Noise);
        const Raster want = reference::BitmapResize_Bilinear(src, c.dw, c.dh);
        for (const detail::Engine& engine : testing::allEngines()) {
            const Raster got = detail::resize(src, c.dw, c.dh, engine);
            EXPECT_EQ(got, want) << describe(engine) << ": " << c.sw << "x" << c.sh << " to "
                                 << c.dw << "x" << c.dh << ": "
                                 << testing::firstDifference(want, got);
        }
    }
}

// A noisy raster made quickly (eight bytes a draw), for the long pictures below.
Raster longNoise(std::mt19937_64& rng, int width, int height) {
    Raster r = Raster::uninitialized(width, height);
    const std::size_t used = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = r.scanLine(y);
        for (std::size_t i = 0; i < used; i += 8) {
            const std::uint64_t bits = rng();
            std::memcpy(row + i, &bits, std::min<std::size_t>(8, used - i));
        }
    }
    return r;
}

// Sides far beyond the random sizes: a source row of millions of pixels sampled at a
// few columns, and a target of many column tiles (16384 columns each) made from a few.
TEST(ResizeRandom, HugeSidesMatchTheReference) {
    const ResizeCase cases[] = {{1 << 24, 1, 7, 3}, {3, 1, 1 << 20, 1}};
    std::mt19937_64 rng(2026);
    for (const ResizeCase& c : cases) {
        const Raster src = longNoise(rng, c.sw, c.sh);
        const Raster want = reference::BitmapResize_Bilinear(src, c.dw, c.dh);
        for (const detail::Engine& engine : testing::allEngines()) {
            const Raster got = detail::resize(src, c.dw, c.dh, engine);
            EXPECT_EQ(got, want) << describe(engine) << ": " << c.sw << "x" << c.sh << " to "
                                 << c.dw << "x" << c.dh << ": "
                                 << testing::firstDifference(want, got);
        }
    }
}

// ----------------------------------------------------------------------------------
// Rotation

using AngleRegime = double (*)(std::mt19937_64&);

double real(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

double multipleOf90(std::mt19937_64& rng) {
    return 90.0 * uniform(rng, -12, 12);
}
double plusMinus30(std::mt19937_64& rng) {
    return (rng() % 2 ? 30.0 : -30.0) + 360.0 * uniform(rng, -2, 2);
}
double anyTurn(std::mt19937_64& rng) {
    return real(rng, -360, 360);
}
double negative(std::mt19937_64& rng) {
    return real(rng, -5000, 0);
}
double above360(std::mt19937_64& rng) {
    return real(rng, 360, 20000);
}
double huge(std::mt19937_64& rng) {
    return real(rng, -1e6, 1e6);
}
// A hair beside a quarter turn, or a whole degree: snapping sits on its edge there.
double nearlyQuarter(std::mt19937_64& rng) {
    const double ulps = std::ldexp(real(rng, -64, 64), -40);
    return rng() % 2 ? 90.0 * uniform(rng, -4, 4) + ulps : uniform(rng, -360, 360) + ulps;
}

// A few units in the last place beside a multiple of 30 degrees: the sine or cosine
// is then a hair off 1/2, and along row or column 0 the turned positions fall a hair
// off an integer, where only the extended precision tells which way they snap.
double besideThirty(std::mt19937_64& rng) {
    double angle = 30.0 * uniform(rng, -12, 12);
    for (int steps = uniform(rng, -16, 16); steps != 0; steps -= steps > 0 ? 1 : -1) {
        angle = std::nextafter(angle, steps > 0 ? INFINITY : -INFINITY);
    }
    return angle;
}

TEST(RotateRandom, MatchesTheReferenceAtEveryKindOfAngle) {
    const struct {
        const char* name;
        AngleRegime draw;
    } regimes[] = {
        {"multiples of 90", multipleOf90},
        {"+-30", plusMinus30},
        {"random", anyTurn},
        {"negative", negative},
        {"above 360", above360},
        {"up to 1e6", huge},
        {"nearly exact", nearlyQuarter},
        {"beside 30", besideThirty},
    };
    constexpr int kCasesPerRegime = 1000;
    const std::vector<detail::Engine> engines = testing::allEngines();
    std::mt19937_64 rng(77);
    for (const auto& regime : regimes) {
        int mismatches = 0;
        for (int i = 0; i < kCasesPerRegime; ++i) {
            // Sizes 0..300, with thin and empty pictures now and then.
            const int w = rng() % 10 == 0 ? uniform(rng, 0, 2) : side(rng, 300);
            const int h = rng() % 10 == 0 ? uniform(rng, 0, 2) : side(rng, 300);
            const double angle = regime.draw(rng);
            const Raster src = testing::randomRaster(rng, w, h, Content::Noise);
            const detail::Engine& engine = engines[static_cast<std::size_t>(i) % engines.size()];
            const Outcome want = outcomeOf([&] {
                Raster r = src;
                reference::Rotate(r, angle);
                return r;
            });
            const Outcome got = outcomeOf([&] {
                Raster r = src;
                detail::rotate(r, angle, engine);
                return r;
            });
            std::string why;
            if (!agree(want, got, why) && ++mismatches <= 5) {
                std::ostringstream angleText;
                angleText.precision(17);
                angleText << angle;
                ADD_FAILURE() << regime.name << ", " << describe(engine) << ": " << w << "x" << h
                              << " by " << angleText.str() << ": " << why;
            }
        }
        EXPECT_EQ(mismatches, 0) << regime.name;
    }
}

// Long thin pictures at, and a few units in the last place beside, 30, 90 and 180
// degrees: coordinates in the tens of thousands, where the fast code's per-row spans
// and the distance under which it recomputes a position exactly grow with the size.
// At 30 degrees the turned picture fills a large bounding box, so it is shorter there.
TEST(RotateRandom, LongPicturesMatchTheReference) {
    constexpr int kLongAtThirty = 1000;
    struct LongCase {
        int w, h;
        double angle;
    };
    std::vector<LongCase> cases;
    for (const double exact : {30.0, 90.0, 180.0}) {
        const int length = exact == 30.0 ? kLongAtThirty : 20000;
        for (int steps = -3; steps <= 3; ++steps) {
            double angle = exact;
            for (int k = 0; k < std::abs(steps); ++k) {
                angle = std::nextafter(angle, steps > 0 ? INFINITY : -INFINITY);
            }
            cases.push_back({length, 3, angle});
            cases.push_back({3, length, angle});
        }
    }
    cases.push_back({1, 1 << 20, 90});
    cases.push_back({1, 1 << 20, -90});

    std::mt19937_64 rng(1234);
    for (const LongCase& c : cases) {
        const Raster src = longNoise(rng, c.w, c.h);
        Raster want = src;
        reference::Rotate(want, c.angle);
        for (const detail::Engine& engine : testing::allEngines()) {
            Raster got = src;
            detail::rotate(got, c.angle, engine);
            std::ostringstream angleText;
            angleText.precision(17);
            angleText << c.angle;
            EXPECT_EQ(got, want) << describe(engine) << ": " << c.w << "x" << c.h << " by "
                                 << angleText.str() << ": " << testing::firstDifference(want, got);
        }
    }
}

// ----------------------------------------------------------------------------------
// Mirrors

TEST(MirrorRandom, MatchesTheReference) {
    const std::vector<detail::Engine> engines = testing::allEngines();
    std::mt19937_64 rng(3);
    for (int i = 0; i < 600; ++i) {
        const int w = rng() % 8 == 0 ? 0 : side(rng, 300);
        const int h = rng() % 8 == 0 ? 0 : side(rng, 300);
        const Raster src = testing::randomRaster(rng, w, h, Content::Noise);
        const detail::Engine& engine = engines[static_cast<std::size_t>(i) % engines.size()];
        ASSERT_EQ(detail::mirrorLeftRight(src, engine), reference::MirrorLeftRight(src))
            << describe(engine) << " " << w << "x" << h;
        ASSERT_EQ(mirrorTopBottom(src), reference::MirrorTopBottom(src)) << w << "x" << h;
        Raster turned = src;
        detail::mirrorLeftRightInPlace(turned, engine);
        ASSERT_EQ(turned, reference::MirrorLeftRight(src)) << "in place " << w << "x" << h;
        turned = src;
        mirrorTopBottomInPlace(turned);
        ASSERT_EQ(turned, reference::MirrorTopBottom(src)) << "in place " << w << "x" << h;
    }
}

}  // namespace
}  // namespace imaging
