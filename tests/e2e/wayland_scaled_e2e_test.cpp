// The real program on a scaled Wayland output (run under scripts/with-wayland with
// SCREENCHALK_WAYLAND_SCALE, e.g. 2 or 1.5). XWayland's screen has the output's
// logical size and the compositor enlarges X11 windows to device pixels; the
// screenshot portal gives device pixels. The program reduces the portal's picture
// to the X screen's size, so the output during a drawing shows the desktop as it
// was, beside the tool panel (50 logical pixels), within what a reduction and the
// compositor's enlargement change at the edges of colours (enlarged_comparison.h).
// The compositor's own screenshot tool (grim) is the reference.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <string>

#include "support/enlarged_comparison.h"
#include "support/session.h"
#include "support/wayland_desktop.h"

namespace {

namespace layout = e2e::layout;
namespace wayland = e2e::wayland;

// Flat blocks of 48 device pixels: whole logical pixels at scales 1, 1.5 and 2.
constexpr int kBlock = 48;
const QRgb kRed = qRgb(255, 0, 0);

// The scale scripts/with-wayland was asked for.
double requestedScale() {
    const char* value = std::getenv("SCREENCHALK_WAYLAND_SCALE");
    return value != nullptr ? std::atof(value) : 1.0;
}

// The program's error box: a window of its own titled エラー.
bool showsErrorBox(e2e::Program& program) {
    for (const e2e::ClientWindow& w : program.windows())
        if (w.viewable && w.netWmName.value_or("") == "エラー") return true;
    return false;
}

TEST(ScaledWayland, FreezesTheOutputBesideThePanelThenChalkAndBack) {
    const double scale = requestedScale();
    const std::optional<wayland::Output> output = wayland::output();
    ASSERT_TRUE(output.has_value()) << "sway did not describe its output";
    ASSERT_EQ(output->scale, scale) << "the output is not at the scale asked for";
    const QSize mode = output->mode;
    e2e::XDisplay display;
    ASSERT_TRUE(display.ok()) << "needs XWayland (run under scripts/with-wayland)";
    // XWayland's screen: the output in logical pixels.
    ASSERT_EQ(display.width(), std::lround(mode.width() / scale));
    ASSERT_EQ(display.height(), std::lround(mode.height() / scale));
    ASSERT_EQ(std::fmod(kBlock / scale, 1.0), 0.0) << "blocks not aligned to the scale";
    // Device pixels of a length in the output's logical pixels.
    const auto device = [&](int logical) { return static_cast<int>(std::lround(logical * scale)); };
    const auto skipClock = [&](int x, int y) {
        return wayland::inClock(x, y, mode.width(), scale);
    };

    const QImage background = e2e::blockPicture(mode, kBlock);
    wayland::showBackground(background);
    ASSERT_TRUE(e2e::waitFor([&] {
        return wayland::shot().pixel(777, 555) == background.pixel(777, 555);
    })) << "the background did not show";
    e2e::pause(300);
    const QImage before = wayland::shot();
    ASSERT_EQ(before.size(), mode) << "grim does not give the output's device pixels";

    // The launcher: an X11 window of 50 x 200 at X (0, 0), enlarged by the compositor.
    e2e::Program program(display);
    ASSERT_TRUE(program.started());
    const QRect launcher(0, 0, device(layout::kLauncherWidth), device(layout::kLauncherHeight));
    QImage s;
    ASSERT_TRUE(e2e::waitFor([&] {
        return wayland::coversExactly(s = wayland::shot(), before, launcher);
    })) << "the launcher does not cover exactly the output's top-left "
        << launcher.width() << " x " << launcher.height()
        << " device pixels; the program's windows: " << program.describeWindows()
        << "; the output: " << wayland::keep(s, "scaled-launcher");

    // The pencil (xdotool speaks X's logical pixels here).
    ASSERT_TRUE(e2e::click(layout::kDrawNow.x, layout::kDrawNow.y));
    const int panel = device(layout::kPanelWidth);
    // Waiting: an error box, or the first of the flat pixels in place.
    bool errorBox = false;
    const bool frozen = e2e::waitFor([&] {
        if ((errorBox = showsErrorBox(program))) return true;
        s = wayland::shot();
        for (int y = kBlock / 2; y < mode.height(); y += kBlock)
            for (int x = kBlock / 2; x + panel < mode.width(); x += kBlock)
                if (!skipClock(x, y) && s.pixel(x + panel, y) != before.pixel(x, y)) return false;
        return true;
    });
    ASSERT_FALSE(errorBox) << "the freeze ended in an error box: "
                           << wayland::keep(wayland::shot(), "scaled-error-box");
    s = wayland::shot();
    // The compositor may blend the panel's last column into the picture's first ones.
    const int edge = e2e::EnlargedComparison::kRadius;
    const e2e::EnlargedComparison c = e2e::compareEnlarged(
        s, before, panel, [&](int x, int y) { return x < edge || skipClock(x, y); });
    EXPECT_TRUE(frozen && c.matches())
        << "the output during the drawing is not the desktop as it was, " << panel
        << " device pixels right: " << c.describe()
        << "; before: " << wayland::keep(before, "scaled-before")
        << ", during: " << wayland::keep(s, "scaled-frozen");

    // A left-button drag draws red chalk under the pointer's path: 5 X pixels wide,
    // which the compositor enlarges (blending its edges at a fractional scale).
    const QImage overlay = s;
    ASSERT_TRUE(e2e::drag({{400, 600}, {450, 600}, {520, 600}, {600, 600}}, 1, 100));
    const int column = device(500);
    const auto rows = [&](const QImage& image, bool pureRed) {
        int n = 0;
        for (int y = device(580); y < device(620); ++y)
            n += pureRed ? image.pixel(column, y) == kRed
                         : image.pixel(column, y) != overlay.pixel(column, y);
        return n;
    };
    EXPECT_TRUE(e2e::waitFor([&] { return rows(s = wayland::shot(), true) > 0; }))
        << "no chalk: " << wayland::keep(s, "scaled-chalk");
    for (int x = 420; x < 600; x += 20) EXPECT_EQ(s.pixel(device(x), device(600)), kRed) << x;
    const double width = layout::kDefaultChalkWidth * scale;
    EXPECT_GE(rows(s, true), std::floor(width) - 2) << "red rows across the chalk";
    EXPECT_GE(rows(s, false), std::floor(width)) << "changed rows across the chalk";
    EXPECT_LE(rows(s, false), std::ceil(width) + 3) << "changed rows across the chalk";

    // 戻る: the overlay goes, the launcher is back in its corner.
    ASSERT_TRUE(e2e::click(layout::kBack.x, layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        s = wayland::shot();
        return wayland::coversExactly(s, before, launcher) &&
               s.pixel(device(500), device(500)) == before.pixel(device(500), device(500));
    })) << "the launcher did not come back: "
        << wayland::keep(s, "scaled-back");
    EXPECT_TRUE(program.running());
}

}  // namespace
