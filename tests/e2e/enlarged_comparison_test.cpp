// The comparison the scaled Wayland tests rely on, without a desktop: a block
// picture taken through an area-averaging reduction and an enlargement back (by
// whole pixels at 2, interpolated at 1.5, as sway does) must match, and the same
// chain with the picture one device pixel off, stretched or not reduced at all must
// not.
#include "support/enlarged_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

constexpr int kBlock = 48;
constexpr int kPanel = 8;  // logical pixels
const QRgb kPanelColour = qRgb(240, 240, 240);

// The exact area average of `source` over `to` pixels.
QImage areaReduce(const QImage& source, QSize to) {
    const double fx = double(source.width()) / to.width(),
                 fy = double(source.height()) / to.height();
    QImage out(to, QImage::Format_RGB32);
    for (int y = 0; y < to.height(); ++y)
        for (int x = 0; x < to.width(); ++x) {
            const double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
            double sum[3] = {0, 0, 0}, area = 0;
            for (int sy = int(y0); sy < std::min(source.height(), int(std::ceil(y1))); ++sy)
                for (int sx = int(x0); sx < std::min(source.width(), int(std::ceil(x1))); ++sx) {
                    const double w = (std::min(x1, sx + 1.0) - std::max(x0, double(sx))) *
                                     (std::min(y1, sy + 1.0) - std::max(y0, double(sy)));
                    const QRgb p = source.pixel(sx, sy);
                    sum[0] += w * qRed(p);
                    sum[1] += w * qGreen(p);
                    sum[2] += w * qBlue(p);
                    area += w;
                }
            out.setPixel(x, y,
                         qRgb(int(std::lround(sum[0] / area)), int(std::lround(sum[1] / area)),
                              int(std::lround(sum[2] / area))));
        }
    return out;
}

// The compositor's enlargement: by whole pixels at an integer factor, else bilinear
// between the centres of the source pixels (clamped at the border).
QImage enlarge(const QImage& source, QSize to) {
    const double f = double(to.width()) / source.width();
    QImage out(to, QImage::Format_RGB32);
    const bool whole = f == std::floor(f);
    for (int y = 0; y < to.height(); ++y)
        for (int x = 0; x < to.width(); ++x) {
            if (whole) {
                out.setPixel(x, y, source.pixel(int(x / f), int(y / f)));
                continue;
            }
            const double sx = std::clamp((x + 0.5) / f - 0.5, 0.0, source.width() - 1.0);
            const double sy = std::clamp((y + 0.5) / f - 0.5, 0.0, source.height() - 1.0);
            const int x0 = int(sx), y0 = int(sy);
            const int x1 = std::min(x0 + 1, source.width() - 1),
                      y1 = std::min(y0 + 1, source.height() - 1);
            const double ax = sx - x0, ay = sy - y0;
            auto mix = [&](int shift) {
                auto channel = [shift](QRgb p) { return (p >> shift) & 0xFF; };
                const double top =
                    channel(source.pixel(x0, y0)) * (1 - ax) + channel(source.pixel(x1, y0)) * ax;
                const double bottom =
                    channel(source.pixel(x0, y1)) * (1 - ax) + channel(source.pixel(x1, y1)) * ax;
                return int(std::lround(top * (1 - ay) + bottom * ay));
            };
            out.setPixel(x, y, qRgb(mix(16), mix(8), mix(0)));
        }
    return out;
}

// The output during a drawing: the panel, then `shown` (the X screen's picture
// beside it), enlarged to the output's device pixels.
QImage output(const QImage& shown, QSize device, QSize logical) {
    QImage screen(logical, QImage::Format_RGB32);
    for (int y = 0; y < logical.height(); ++y)
        for (int x = 0; x < logical.width(); ++x)
            screen.setPixel(x, y,
                            x < kPanel || x - kPanel >= shown.width() || y >= shown.height()
                                ? kPanelColour
                                : shown.pixel(x - kPanel, y));
    return enlarge(screen, device);
}

QImage movedDown(const QImage& image) {
    QImage out = image.copy();
    for (int y = image.height() - 1; y > 0; --y)
        for (int x = 0; x < image.width(); ++x) out.setPixel(x, y, image.pixel(x, y - 1));
    return out;
}

struct Case {
    double scale;
    QSize device;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "scale " << c.scale << ", " << c.device.width() << " x " << c.device.height();
}

class EnlargedComparisonTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        device = GetParam().device;
        scale = GetParam().scale;
        logical = QSize(int(std::lround(device.width() / scale)),
                        int(std::lround(device.height() / scale)));
        before = e2e::blockPicture(device, kBlock);
        panel = int(std::lround(kPanel * scale));
    }
    e2e::EnlargedComparison compare(const QImage& now, int dx) {
        return e2e::compareEnlarged(
            now, before, dx, [](int x, int) { return x < e2e::EnlargedComparison::kRadius; });
    }
    double scale = 1;
    QSize device, logical;
    QImage before;
    int panel = 0;
};

TEST_P(EnlargedComparisonTest, TheReducedPictureMatchesInPlaceAndNowhereElse) {
    const QImage now = output(areaReduce(before, logical), device, logical);
    const e2e::EnlargedComparison right = compare(now, panel);
    EXPECT_TRUE(right.matches()) << right.describe();
    EXPECT_GT(right.flat, right.nearEdge);

    // One device pixel off, either way and downwards: within every range, yet in
    // every part the pixels near edges point back to where the picture lies.
    const std::vector<QPoint> everywhere(right.tileShifts.size(), QPoint(0, 0));
    EXPECT_EQ(right.tileShifts, everywhere);
    for (int off : {-1, 1}) {
        const e2e::EnlargedComparison c = compare(now, panel + off);
        EXPECT_FALSE(c.matches()) << off << ": " << c.describe();
        EXPECT_EQ(c.tileShifts, std::vector<QPoint>(everywhere.size(), QPoint(-off, 0))) << off;
    }
    const e2e::EnlargedComparison down = compare(movedDown(now), panel);
    EXPECT_FALSE(down.matches()) << down.describe();
    EXPECT_EQ(down.tileShifts, std::vector<QPoint>(everywhere.size(), QPoint(0, 1)));
}

TEST_P(EnlargedComparisonTest, AStretchedOrUnreducedPictureFails) {
    // One logical pixel narrower than the screen's picture, stretched over it.
    const QImage narrow = areaReduce(before, QSize(logical.width() - 1, logical.height()));
    const QImage stretched = areaReduce(enlarge(narrow, device), logical);
    const e2e::EnlargedComparison c = compare(output(stretched, device, logical), panel);
    EXPECT_FALSE(c.placed()) << c.describe();
    EXPECT_EQ(c.tileShifts.front(), QPoint(0, 0)) << "the panel's side stays in place";

    // The device pixels shown 1:1 in the X screen (its top-left part only).
    const e2e::EnlargedComparison unreduced = compare(output(before, device, logical), panel);
    EXPECT_FALSE(unreduced.matches());
    EXPECT_GT(unreduced.flatOff, unreduced.flat / 2) << unreduced.describe();
}

INSTANTIATE_TEST_SUITE_P(Scales, EnlargedComparisonTest,
                         ::testing::Values(Case{2, QSize(480, 288)}, Case{1.5, QSize(576, 288)}),
                         [](const auto& info) {
                             return info.param.scale == 2 ? "Two" : "OneAndAHalf";
                         });

TEST(BlockPicture, FlatBlocksNeighboursDifferNeverSilver) {
    const QImage image = e2e::blockPicture(QSize(500, 300), kBlock);
    ASSERT_EQ(image.size(), QSize(500, 300));
    int silver = 0, sameAsNeighbour = 0, notFlat = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            silver += p == qRgb(192, 192, 192);
            const QRgb blockCorner = image.pixel(x / kBlock * kBlock, y / kBlock * kBlock);
            notFlat += p != blockCorner;
            if (x % kBlock == 0 && x > 0) sameAsNeighbour += p == image.pixel(x - 1, y);
            if (y % kBlock == 0 && y > 0) sameAsNeighbour += p == image.pixel(x, y - 1);
        }
    EXPECT_EQ(silver, 0);
    EXPECT_EQ(notFlat, 0);
    EXPECT_EQ(sameAsNeighbour, 0);
}

}  // namespace
