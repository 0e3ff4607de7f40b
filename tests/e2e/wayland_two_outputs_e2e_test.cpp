// The real program on a Wayland desktop of two outputs (scripts/with-wayland with
// SCREENCHALK_WAYLAND_SECOND: sway's HEADLESS-1, the laptop, and HEADLESS-2, the
// projector, both at scale 1, which XWayland offers as two RandR monitors). The
// launcher, which has no title bar there, is dragged onto the projector with the
// middle button and a drawing happens there: the portal's
// picture of the whole desktop cut to the projector, beside the panel pixel for
// pixel, while the laptop's output goes on as it was; chalk, 戻る. Then the
// projector's resolution changes during a drawing, and an output is added.
// grim, the compositor's own screenshot tool, is the reference for every pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/wayland_desktop.h"

namespace {

using e2e::wayland::busyPicture;
using e2e::wayland::differences;
using e2e::wayland::keep;
using e2e::wayland::moveLauncher;
using e2e::wayland::outputShot;
using e2e::wayland::xMonitor;
namespace layout = e2e::layout;

constexpr int kPanel = layout::kPanelWidth;

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

struct Desktop {
    // The laptop (HEADLESS-1) at the X screen's (0, 0), the projector right of it.
    QRect laptop{0, 0, 1920, 1080};
    QRect projector{1920, 0, 1280, 720};
    QImage laptopBefore, projectorBefore;

    bool setUp() {
        const QImage busy = busyPicture(QSize(1920, 1080));
        e2e::wayland::showBackground(busy);
        busy.copy(0, 0, 1280, 720).mirrored(true, false).save("/tmp/two-outputs-bg2.png");
        if (!sh("swaymsg -q output HEADLESS-2 bg /tmp/two-outputs-bg2.png fill")) return false;
        // sway opens a window on the output that has its focus: the laptop's here,
        // until the program moves it to the projector's for the overlay. The bars
        // show which output has it, so the pictures are taken after.
        if (!sh("swaymsg -q focus output HEADLESS-1")) return false;
        e2e::pause(300);
        return e2e::waitFor([&] {
            laptopBefore = outputShot("HEADLESS-1");
            projectorBefore = outputShot("HEADLESS-2");
            return laptopBefore.pixel(777, 555) == busy.pixel(777, 555) &&
                   projectorBefore.size() == projector.size() &&
                   projectorBefore.pixel(640, 400) == busy.pixel(1279 - 640, 400);
        });
    }
};

// Drags the launcher with the middle button (it has no title bar here) so that its
// corner lands on (x, y), and waits until it is there.
bool dragLauncher(e2e::Program& program, int x, int y) {
    const auto launcher = program.launcher();
    if (!launcher) return false;
    const e2e::Point grip{launcher->x + 25, launcher->y + 150};
    std::vector<e2e::Point> path;
    for (int step = 0; step <= 6; ++step)
        path.push_back(
            {grip.x + (x - launcher->x) * step / 6, grip.y + (y - launcher->y) * step / 6});
    if (!e2e::drag(path, 2)) return false;
    return e2e::waitFor([&] {
        const auto now = program.launcher();
        return now && now->x == x && now->y == y;
    });
}

TEST(WaylandTwoOutputs, DrawsOnTheProjectorAndTheLaptopGoesOn) {
    Desktop d;
    ASSERT_TRUE(d.setUp()) << "the backgrounds did not show";
    e2e::XDisplay display;
    ASSERT_TRUE(display.ok()) << "needs XWayland (run under scripts/with-wayland)";
    e2e::Program program(display);
    ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }))
        << program.describeWindows();

    const int homeX = d.projector.x() + 200, homeY = d.projector.y() + 100;
    ASSERT_TRUE(dragLauncher(program, homeX, homeY))
        << "the middle button did not drag the launcher: " << program.describeWindows();
    ASSERT_TRUE(e2e::click(homeX + layout::kDrawNow.x, homeY + layout::kDrawNow.y));

    QImage projectorNow;
    ASSERT_TRUE(e2e::waitFor([&] {
        projectorNow = outputShot("HEADLESS-2");
        return differences(projectorNow, d.projectorBefore, kPanel, 7) == 0;
    })) << "the projector is not frozen beside the panel: "
        << keep(projectorNow, "two-outputs-frozen");
    EXPECT_EQ(differences(projectorNow, d.projectorBefore, kPanel), 0)
        << keep(projectorNow, "two-outputs-frozen-all");
    const QImage laptopNow = outputShot("HEADLESS-1");
    EXPECT_EQ(differences(laptopNow, d.laptopBefore, 0, 1, true), 0)
        << "the laptop's output changed: " << keep(laptopNow, "two-outputs-laptop");

    // Chalk on the projector.
    const int row = 400, from = 300, to = 500;  // in the projector's pixels
    ASSERT_TRUE(e2e::drag({{d.projector.x() + from, row},
                           {d.projector.x() + from + 100, row},
                           {d.projector.x() + to, row}}));
    EXPECT_TRUE(e2e::waitFor([&] {
        projectorNow = outputShot("HEADLESS-2");
        int red = 0;
        for (int y = row - 20; y < row + 20; ++y)
            red += projectorNow.pixel((from + to) / 2, y) == qRgb(255, 0, 0);
        return red == layout::kDefaultChalkWidth;
    })) << "no chalk 5 wide: "
        << keep(projectorNow, "two-outputs-chalk");

    ASSERT_TRUE(e2e::click(d.projector.x() + layout::kBack.x, d.projector.y() + layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        const auto now = program.launcher();
        return now && now->x == homeX && now->y == homeY;
    })) << "the launcher did not come back: "
        << program.describeWindows();
    EXPECT_TRUE(e2e::waitFor([&] {
        return differences(outputShot("HEADLESS-2"), d.projectorBefore, 0, 5, true) <=
               50 * 200 / 25;
    })) << "the overlay did not go";
    EXPECT_TRUE(program.running());
}

// The projector's resolution changed during a drawing: the overlay covers it at its
// new size with the picture as it was (cut off where it no longer fits). An output
// added later takes the next drawing without a restart. (Switching an output off,
// `swaymsg output ... disable`, does not reach XWayland 22.1 here: its RandR monitor
// stays, so no X11 program can tell. wayland_unplug_e2e_test.cpp unplugs outputs
// of a sway nested in this one.)
TEST(WaylandTwoOutputs, OutputsChangeAndComeWhileTheProgramRuns) {
    Desktop d;
    ASSERT_TRUE(d.setUp()) << "the backgrounds did not show";
    e2e::XDisplay display;
    ASSERT_TRUE(display.ok()) << "needs XWayland (run under scripts/with-wayland)";
    e2e::Program program(display);
    ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }))
        << program.describeWindows();
    const int homeX = d.projector.x() + 200, homeY = d.projector.y() + 100;
    ASSERT_TRUE(moveLauncher(program, homeX, homeY)) << program.describeWindows();
    ASSERT_TRUE(e2e::click(homeX + layout::kDrawNow.x, homeY + layout::kDrawNow.y));
    QImage now;
    ASSERT_TRUE(e2e::waitFor([&] {
        now = outputShot("HEADLESS-2");
        return differences(now, d.projectorBefore, kPanel, 7) == 0;
    })) << keep(now, "two-outputs-change-frozen");

    ASSERT_TRUE(sh("swaymsg -q output HEADLESS-2 resolution 1024x768"));
    auto pictureKept = [&](int step) {
        int n = 0;
        for (int y = 40; y < 720; y += step)
            for (int x = 0; x + kPanel < 1024; x += step)
                n += now.pixel(kPanel + x, y) != d.projectorBefore.pixel(x, y);
        return n;
    };
    EXPECT_TRUE(e2e::waitFor([&] {
        now = outputShot("HEADLESS-2");
        return now.size() == QSize(1024, 768) && pictureKept(7) == 0 &&
               now.pixel(1023, 767) != qRgb(0, 0, 0);
    })) << "the overlay does not cover the projector at its new size with the picture kept: "
        << keep(now, "two-outputs-resized");
    EXPECT_EQ(pictureKept(1), 0) << keep(now, "two-outputs-resized-all");
    ASSERT_TRUE(e2e::click(d.projector.x() + layout::kBack.x, d.projector.y() + layout::kBack.y));
    ASSERT_TRUE(e2e::waitFor([&] {
        const auto launcher = program.launcher();
        return launcher && launcher->x == homeX && launcher->y == homeY;
    })) << program.describeWindows();

    // A third output: the next drawing happens there.
    ASSERT_TRUE(sh("swaymsg -q create_output"));
    QRect third;
    ASSERT_TRUE(e2e::waitFor([&] { return !(third = xMonitor("XWAYLAND2")).isEmpty(); }))
        << "XWayland offers no third monitor";
    // The focus stays on the projector's output, where the last overlay was.
    e2e::pause(300);
    const QImage thirdBefore = outputShot("HEADLESS-3");
    ASSERT_EQ(thirdBefore.size(), third.size());
    ASSERT_TRUE(moveLauncher(program, third.x() + 300, third.y() + 100))
        << program.describeWindows();
    ASSERT_TRUE(
        e2e::click(third.x() + 300 + layout::kDrawNow.x, third.y() + 100 + layout::kDrawNow.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        now = outputShot("HEADLESS-3");
        return differences(now, thirdBefore, kPanel, 7) == 0;
    })) << "the new output is not frozen beside the panel: "
        << keep(now, "two-outputs-third");
    ASSERT_TRUE(e2e::click(third.x() + layout::kBack.x, third.y() + layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        const auto launcher = program.launcher();
        return launcher && launcher->x == third.x() + 300;
    })) << program.describeWindows();
    EXPECT_TRUE(program.running());
}

}  // namespace
