// The real program on a Wayland desktop of two outputs at different scales
// (scripts/with-wayland with SCREENCHALK_WAYLAND_SCALE=2 and
// SCREENCHALK_WAYLAND_SECOND=...@1): a laptop at scale 2 and a projector at scale 1,
// wherever SCREENCHALK_WAYLAND_SECOND puts it (right of the laptop, or left of it
// and lower, with the laptop moved right by SCREENCHALK_WAYLAND_FIRST_AT). A drawing
// happens on the projector.
//
// What sway's portal hands out (through grim) is the whole desktop at the largest
// scale: the box around both outputs' logical places times 2, the laptop's device
// pixels 1:1 in it, the projector's enlarged twice by a bilinear filter. The
// program's projector holds the projector's 1:1 device pixels (its logical ones on
// XWayland); it takes the picture's pixels over the projector's place and reduces
// them 2:1. The frozen projector is checked pixel for pixel against that cut of
// grim's picture of the whole desktop, which a cut a pixel off or at another scale
// does not give; and against grim -o of the projector, pixel for pixel wherever the
// enlargement did not blend colours (one pixel each way from a colour's edge), the
// rest within the colours it blended. Chalk, a region saved, 戻る; the laptop's
// output stays as it was throughout.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/enlarged_comparison.h"
#include "support/session.h"
#include "support/wayland_desktop.h"

namespace {

using e2e::wayland::keep;
using e2e::wayland::moveLauncher;
using e2e::wayland::xMonitor;
namespace layout = e2e::layout;

constexpr int kPanel = layout::kPanelWidth;
// The picture's pixels per logical pixel: the laptop's scale, the largest.
constexpr int kScale = 2;

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A picture through grim: one output's (-o NAME) or the whole desktop's (no name),
// its stored colours kept where it has transparency.
QImage grim(const std::string& output = {}) {
    const std::string file = "/tmp/mixed-" + (output.empty() ? "whole" : output) + ".png";
    if (!sh("grim " + (output.empty() ? "" : "-o " + output + " ") + file)) return {};
    QImageReader reader(QString::fromStdString(file));
    reader.setAllocationLimit(0);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

QRgb opaque(QRgb p) {
    return qRgb(qRed(p), qGreen(p), qBlue(p));
}

// The picture's pixels over `place` (logical, from the desktop's corner `corner`),
// reduced 2:1 as the program reduces them: each pixel the mean of its 2 x 2, halves up.
QImage cut(const QImage& whole, QRect place, QPoint corner) {
    QImage out(place.size(), QImage::Format_RGB32);
    const int x0 = (place.x() - corner.x()) * kScale, y0 = (place.y() - corner.y()) * kScale;
    for (int y = 0; y < place.height(); ++y)
        for (int x = 0; x < place.width(); ++x) {
            int sum[3] = {};
            for (int dy = 0; dy < kScale; ++dy)
                for (int dx = 0; dx < kScale; ++dx) {
                    const QRgb p = whole.pixel(x0 + kScale * x + dx, y0 + kScale * y + dy);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
                }
            const int n = kScale * kScale;
            out.setPixel(x, y,
                         qRgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n));
        }
    return out;
}

// Pixels of `now`, `dx` right, that differ from `want`.
int differences(const QImage& now, const QImage& want, int dx, int step = 1) {
    int n = 0;
    for (int y = 0; y < want.height(); y += step)
        for (int x = 0; x + dx < want.width(); x += step)
            n += opaque(now.pixel(x + dx, y)) != opaque(want.pixel(x, y));
    return n;
}

// Against the output's own pixels: where the 3 x 3 around a pixel of `own` is one
// colour, `now` must be exactly it; elsewhere each channel within that neighbourhood's.
struct AgainstOwn {
    int flat = 0, flatWrong = 0, edgeOutside = 0;
};
AgainstOwn againstOwn(const QImage& now, const QImage& own, int dx) {
    AgainstOwn r;
    for (int y = 1; y + 1 < own.height(); ++y)
        for (int x = 1; x + 1 + dx < own.width(); ++x) {
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int ny = y - 1; ny <= y + 1; ++ny)
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    const QRgb p = own.pixel(nx, ny);
                    const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
                    for (int i = 0; i < 3; ++i)
                        lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
                }
            const QRgb p = now.pixel(x + dx, y);
            const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
            if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2]) {
                ++r.flat;
                r.flatWrong += opaque(p) != opaque(own.pixel(x, y));
            } else {
                for (int i = 0; i < 3; ++i)
                    if (c[i] < lo[i] || c[i] > hi[i]) {
                        ++r.edgeOutside;
                        break;
                    }
            }
        }
    return r;
}

TEST(WaylandMixedScales, TheProjectorAtScale1IsFrozenFromItsOwnPlaceInThePortalsPicture) {
    e2e::XDisplay display;
    ASSERT_TRUE(display.ok()) << "needs XWayland (run under scripts/with-wayland)";
    const QRect laptop = xMonitor("XWAYLAND0"), projector = xMonitor("XWAYLAND1");
    ASSERT_EQ(laptop.size(), QSize(1920, 1080)) << "the laptop is not 1920 x 1080 logical";
    ASSERT_FALSE(projector.isEmpty()) << "XWayland offers no second monitor";
    const QPoint corner = laptop.united(projector).topLeft();

    // The laptop's background in its device pixels, the projector's in flat blocks.
    const QImage busy = e2e::wayland::busyPicture(laptop.size() * kScale);
    e2e::wayland::showBackground(busy);
    const QImage blocks = e2e::blockPicture(projector.size(), 16);
    blocks.save("/tmp/mixed-projector-bg.png");
    ASSERT_TRUE(sh("swaymsg -q output HEADLESS-2 bg /tmp/mixed-projector-bg.png fill"));
    // sway opens a window on the output that has its focus: the laptop's here, until
    // the program moves it to the projector's for the overlay.
    ASSERT_TRUE(sh("swaymsg -q focus output HEADLESS-1"));
    QImage laptopBefore, projectorBefore;
    ASSERT_TRUE(e2e::waitFor([&] {
        laptopBefore = grim("HEADLESS-1");
        projectorBefore = grim("HEADLESS-2");
        return laptopBefore.size() == busy.size() &&
               opaque(laptopBefore.pixel(777, 555)) == busy.pixel(777, 555) &&
               projectorBefore.size() == projector.size() &&
               opaque(projectorBefore.pixel(640, 400)) == blocks.pixel(640, 400);
    })) << "the backgrounds did not show";
    const QImage whole = grim();
    ASSERT_EQ(whole.size(), laptop.united(projector).size() * kScale)
        << "grim's picture of the desktop is not the desktop's logical box at scale 2";
    // What the program must show on the projector, beside its panel.
    const QImage want = cut(whole, projector, corner);
    ASSERT_GT(differences(want, projectorBefore, 0), 0)
        << "the enlargement changed nothing: this checks no cut";

    e2e::Program program(display);
    ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }))
        << program.describeWindows();
    const int homeX = projector.x() + 200, homeY = projector.y() + 100;
    ASSERT_TRUE(moveLauncher(program, homeX, homeY)) << program.describeWindows();
    ASSERT_TRUE(e2e::click(homeX + layout::kDrawNow.x, homeY + layout::kDrawNow.y));

    QImage now;
    ASSERT_TRUE(e2e::waitFor([&] {
        now = grim("HEADLESS-2");
        return differences(now, want, kPanel, 7) == 0;
    })) << "the projector is not frozen beside the panel from its place in the portal's picture: "
        << keep(now, "mixed-frozen") << ", wanted " << keep(want, "mixed-want");
    EXPECT_EQ(differences(now, want, kPanel), 0)
        << keep(now, "mixed-frozen-all") << ", wanted " << keep(want, "mixed-want-all");
    const AgainstOwn own = againstOwn(now, projectorBefore, kPanel);
    EXPECT_GT(own.flat, projector.width() * projector.height() / 2)
        << "too few flat pixels to compare";
    EXPECT_EQ(own.flatWrong, 0) << "pixels inside flat colours differ from the projector's own ("
                                << own.flat << " compared): " << keep(now, "mixed-own");
    EXPECT_EQ(own.edgeOutside, 0) << "pixels at colour edges outside the colours there";
    const QImage laptopNow = grim("HEADLESS-1");
    EXPECT_EQ(differences(laptopNow, laptopBefore, 0), 0)
        << "the laptop's output changed: " << keep(laptopNow, "mixed-laptop");

    // Chalk on the projector, 5 pixels wide (scale 1 there).
    const int row = 400, from = 300, to = 500;  // in the projector's pixels
    ASSERT_TRUE(e2e::drag({{projector.x() + from, projector.y() + row},
                           {projector.x() + from + 100, projector.y() + row},
                           {projector.x() + to, projector.y() + row}}));
    EXPECT_TRUE(e2e::waitFor([&] {
        now = grim("HEADLESS-2");
        int red = 0;
        for (int y = row - 20; y < row + 20; ++y)
            red += opaque(now.pixel((from + to) / 2, y)) == qRgb(255, 0, 0);
        return red == layout::kDefaultChalkWidth;
    })) << "no chalk 5 wide: "
        << keep(now, "mixed-chalk");
    EXPECT_EQ(differences(grim("HEADLESS-1"), laptopBefore, 0), 0) << "the laptop changed";

    // A region of the projector saved: the save-region window covers the projector
    // (its size box in the projector's corner) with the overlay as the portal hands
    // it out now, cut and reduced as the freeze's picture was; the save dialog opens
    // where the focus is, and the file holds the region's pixels as they showed.
    const QImage overlay = cut(grim(), projector, corner);
    ASSERT_TRUE(e2e::click(projector.x() + layout::kCapture.x, projector.y() + layout::kCapture.y));
    const QRgb boxRed = qRgb(255, 0, 0);
    ASSERT_TRUE(e2e::waitFor([&] {
        now = grim("HEADLESS-2");
        return opaque(now.pixel(1, 1)) == boxRed && opaque(now.pixel(127, 23)) == boxRed;
    })) << "no save-region window on the projector: "
        << keep(now, "mixed-save-region");
    int beside = 0;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = kPanel; x < overlay.width(); ++x)  // the capture button shows pressed
            if (x >= 129 || y >= 25) beside += opaque(now.pixel(x, y)) != overlay.pixel(x, y);
    EXPECT_EQ(beside, 0) << "the save-region window does not show the overlay from its place in "
                            "the portal's picture: "
                         << keep(now, "mixed-save-region-beside") << ", wanted "
                         << keep(overlay, "mixed-save-region-want");
    const QImage shown = now;
    const QRect region(280, 360, 240, 80);  // over the chalk, in the projector's pixels
    const int rx = projector.x() + region.x(), ry = projector.y() + region.y();
    ASSERT_TRUE(e2e::drag({{rx, ry},
                           {rx + region.width() / 2, ry + region.height() / 2},
                           {rx + region.width(), ry + region.height()}}));
    std::optional<e2e::ClientWindow> dialog;
    ASSERT_TRUE(e2e::waitFor([&] { return (dialog = program.saveDialog()).has_value(); }))
        << "no save dialog: " << program.describeWindows();
    e2e::xdotool({"windowfocus", "--sync", std::to_string(dialog->id)});
    e2e::pause(300);
    const std::string saved =
        QDir::home().filePath(QStringLiteral("mixed-region.bmp")).toStdString();
    ASSERT_TRUE(sh("wtype -s 300 '" + saved + "'"));
    ASSERT_TRUE(sh("wtype -s 300 -k Return"));
    ASSERT_TRUE(e2e::waitFor([&] { return QFile::exists(QString::fromStdString(saved)); }))
        << "no file " << saved << ": " << keep(grim("HEADLESS-2"), "mixed-save-dialog");
    e2e::pause(300);
    const QImage file = QImage(QString::fromStdString(saved)).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(file, shown.copy(region).convertToFormat(QImage::Format_RGB32))
        << "the file is not the region: " << keep(file, "mixed-region");
    QFile::remove(QString::fromStdString(saved));
    ASSERT_TRUE(e2e::waitFor([&] { return opaque(grim("HEADLESS-2").pixel(1, 1)) != boxRed; }))
        << "the save-region window did not close";
    EXPECT_EQ(differences(grim("HEADLESS-1"), laptopBefore, 0), 0)
        << "the laptop changed while saving";

    ASSERT_TRUE(e2e::click(projector.x() + layout::kBack.x, projector.y() + layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        const auto launcher = program.launcher();
        return launcher && launcher->x == homeX && launcher->y == homeY;
    })) << "the launcher did not come back: "
        << program.describeWindows();
    EXPECT_TRUE(program.running());
}

}  // namespace
