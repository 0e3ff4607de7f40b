// The real program on a Wayland desktop whose projector is unplugged (scripts/with-wayland
// with SCREENCHALK_WAYLAND_UNPLUGGABLE=1 and SCREENCHALK_WAYLAND_SECOND=1280x720+1920+0:
// a sway inside the headless one, its outputs WL-1, the laptop, and WL-2, the
// projector, windows of the host; the projector's window closed destroys its output,
// and XWayland drops its RandR monitor, as a cable pulled out does). The projector
// goes while the launcher waits on it, while the launcher counts down on it, and
// during a drawing on it with chalk; each time the program goes on on the laptop.
// It comes back during a countdown and a drawing on the laptop, which stay there,
// and takes the next drawing.
// Between the cases the projector is plugged in again (`swaymsg create_output`, the
// next WL-n at the same place). grim, the compositor's own screenshot tool, is the
// reference for every pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/wayland_desktop.h"

namespace {

using e2e::wayland::busyPicture;
using e2e::wayland::differences;
using e2e::wayland::inClock;
using e2e::wayland::keep;
using e2e::wayland::moveLauncher;
using e2e::wayland::outputName;
using e2e::wayland::outputShot;
namespace layout = e2e::layout;

constexpr int kPanel = layout::kPanelWidth;
// The two outputs, both at scale 1 (logical and device pixels alike).
const QRect kLaptop(0, 0, 1920, 1080);
const QRect kProjector(1920, 0, 1280, 720);

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The projector's output now: the active output of the inner sway that is not the
// laptop's (WL-2 at first, WL-3 once plugged in again, ...); empty when unplugged.
std::string projectorOutput() {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-t"), QStringLiteral("get_outputs"), QStringLiteral("-r")});
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitCode() != 0) return {};
    const QString laptop = QString::fromStdString(outputName(0));
    for (const auto& value : QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array()) {
        const QJsonObject o = value.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        if (name != laptop && o.value(QStringLiteral("active")).toBool()) return name.toStdString();
    }
    return {};
}

// How many RandR monitors XWayland offers (`xrandr --listmonitors`), -1 unknown.
int xMonitorCount() {
    FILE* pipe = popen("xrandr --listmonitors", "r");
    if (pipe == nullptr) return -1;
    int n = -1;
    if (std::fscanf(pipe, "Monitors: %d", &n) != 1) n = -1;
    char rest[512];
    while (std::fgets(rest, sizeof rest, pipe) != nullptr) {
    }
    pclose(pipe);
    return n;
}

// Red pixels in the column x of `image` between the rows y - 20 and y + 20.
int redAcross(const QImage& image, int x, int y) {
    int red = 0;
    for (int row = y - 20; row < y + 20; ++row) red += image.pixel(x, row) == qRgb(255, 0, 0);
    return red;
}

// The projector's window of the host closed: its output goes from the inner sway.
bool unplugProjector() {
    const std::string output = projectorOutput();
    const char* host = std::getenv("SCREENCHALK_WAYLAND_HOST_SWAYSOCK");
    if (output.empty() || host == nullptr) return false;
    if (!sh("swaymsg -q -s '" + std::string(host) + "' '[title=\"" + output + "$\"] kill'"))
        return false;
    return e2e::waitFor([] { return xMonitorCount() == 1 && projectorOutput().empty(); });
}

// The projector plugged in again: a new output of the inner sway at its place, which
// XWayland offers as a second RandR monitor. Gives its name, empty when it did not
// come.
std::string plugInProjector() {
    if (!sh("swaymsg -q create_output")) return {};
    std::string name;
    e2e::waitFor([&] { return !(name = projectorOutput()).empty() && xMonitorCount() == 2; });
    return xMonitorCount() == 2 ? name : std::string();
}

class WaylandUnplug : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SCREENCHALK_WAYLAND_HOST_SWAYSOCK"), nullptr)
            << "runs under scripts/with-wayland with SCREENCHALK_WAYLAND_UNPLUGGABLE=1";
        // The projector plugged in (again, after a case that unplugged it).
        projector = projectorOutput();
        if (projector.empty()) projector = plugInProjector();
        ASSERT_FALSE(projector.empty()) << "no projector";
        const QImage busy = busyPicture(kLaptop.size());
        e2e::wayland::showBackground(busy);
        busy.copy(0, 0, 1280, 720).mirrored(true, false).save("/tmp/unplug-bg2.png");
        ASSERT_TRUE(sh("swaymsg -q output " + projector + " bg /tmp/unplug-bg2.png fill"));
        // sway opens a window on the output that has its focus; the bars show which
        // has it, so the pictures are taken after.
        ASSERT_TRUE(sh("swaymsg -q focus output " + outputName(0)));
        e2e::pause(300);
        ASSERT_TRUE(e2e::waitFor([&] {
            laptopBefore = outputShot(outputName(0));
            projectorBefore = outputShot(projector);
            return laptopBefore.pixel(777, 555) == busy.pixel(777, 555) &&
                   projectorBefore.size() == kProjector.size() &&
                   projectorBefore.pixel(640, 400) == busy.pixel(1279 - 640, 400);
        })) << "the backgrounds did not show";
        ASSERT_EQ(e2e::wayland::xMonitor("XWAYLAND0"), kLaptop);
        display = std::make_unique<e2e::XDisplay>();
        ASSERT_TRUE(display->ok()) << "needs XWayland";
        program = std::make_unique<e2e::Program>(*display);
        ASSERT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }))
            << program->describeWindows();
        ASSERT_TRUE(moveLauncher(*program, kProjector.x() + 200, kProjector.y() + 100))
            << program->describeWindows();
        e2e::pause(300);
    }

    // Whether the launcher lies in the laptop's top-left corner, where it goes when
    // its screen has gone (at once, or when it comes back from a drawing).
    bool launcherInTheCorner() {
        const auto launcher = program->launcher();
        return launcher && launcher->x >= 0 && launcher->x < 20 && launcher->y >= 0 &&
               launcher->y < 60;
    }
    // The laptop as it was, the overlay gone (the launcher may stand on it).
    bool laptopAsBefore() {
        return differences(outputShot(outputName(0)), laptopBefore, 0, 5, true) <=
               layout::kLauncherWidth * layout::kLauncherHeight / 25;
    }

    std::string projector;
    QImage laptopBefore, projectorBefore;
    std::unique_ptr<e2e::XDisplay> display;
    std::unique_ptr<e2e::Program> program;
};

// The projector unplugged while the launcher waits on it: the launcher goes to the
// laptop's top-left corner and stays there, and a drawing then freezes the laptop.
TEST_F(WaylandUnplug, WhileTheLauncherWaitsOnTheProjector) {
    ASSERT_TRUE(unplugProjector());
    EXPECT_TRUE(e2e::waitFor([&] { return launcherInTheCorner(); }))
        << "the launcher is not in the laptop's corner: " << program->describeWindows();
    e2e::pause(500);
    EXPECT_TRUE(launcherInTheCorner()) << program->describeWindows();
    ASSERT_TRUE(program->running());

    const auto launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value());
    ASSERT_TRUE(e2e::click(launcher->x + layout::kDrawNow.x, launcher->y + layout::kDrawNow.y));
    QImage now;
    EXPECT_TRUE(e2e::waitFor([&] {
        now = outputShot(outputName(0));
        return differences(now, laptopBefore, kPanel, 7, true) == 0;
    })) << "the laptop is not frozen beside the panel: "
        << keep(now, "unplug-idle-drawing");
    ASSERT_TRUE(e2e::click(layout::kBack.x, layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] { return launcherInTheCorner() && laptopAsBefore(); }))
        << "the drawing did not end: " << program->describeWindows();
    EXPECT_TRUE(program->running());
}

// The projector unplugged while the launcher counts down on it: when the count ends
// the drawing happens on the laptop, which it freezes beside the panel, and 戻る
// brings the launcher back to the laptop's corner. The countdown's chime plays
// synchronously into a sound server that takes it and never plays it (PipeWire runs
// here without a session manager): it holds the program for the chime's own length
// and a little more, not for the longest a sound may take, so the unplug is seen
// well before the count ends.
TEST_F(WaylandUnplug, WhileTheLauncherCountsDown) {
    const auto launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value());
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(e2e::click(launcher->x + layout::kDrawLater.x, launcher->y + layout::kDrawLater.y));
    e2e::pause(1000);
    ASSERT_TRUE(unplugProjector());
    const auto unplugged = std::chrono::steady_clock::now() - clicked;
    // The count takes 5 seconds: it was still going when the projector went.
    ASSERT_LT(unplugged, std::chrono::milliseconds(4000));
    QImage now = outputShot(outputName(0));
    EXPECT_GT(differences(now, laptopBefore, kPanel, 7, true), 0)
        << "the laptop froze before the count ended: " << keep(now, "unplug-count-early");

    EXPECT_TRUE(e2e::waitFor(
        [&] {
            now = outputShot(outputName(0));
            return differences(now, laptopBefore, kPanel, 7, true) == 0;
        },
        12000))
        << "the laptop is not frozen beside the panel after the count: "
        << keep(now, "unplug-count-frozen");
    EXPECT_EQ(differences(now, laptopBefore, kPanel, 1, true), 0)
        << keep(now, "unplug-count-frozen-all");
    ASSERT_TRUE(e2e::click(layout::kBack.x, layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] { return launcherInTheCorner() && laptopAsBefore(); }))
        << "the drawing did not end with the launcher in the laptop's corner: "
        << program->describeWindows();
    EXPECT_TRUE(program->running());
}

// The projector unplugged during a drawing on it: the overlay moves to the laptop
// with its layers as they were (the projector's frozen picture beside the panel, the
// chalk on it), 戻る ends it and the launcher comes back to the laptop's corner.
TEST_F(WaylandUnplug, DuringADrawingOnTheProjector) {
    const auto launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value());
    ASSERT_TRUE(e2e::click(launcher->x + layout::kDrawNow.x, launcher->y + layout::kDrawNow.y));
    QImage now;
    ASSERT_TRUE(e2e::waitFor([&] {
        now = outputShot(projector);
        return differences(now, projectorBefore, kPanel, 7) == 0;
    })) << "the projector is not frozen beside the panel: "
        << keep(now, "unplug-drawing-frozen");
    const int row = 400, from = 300, to = 500;  // in the overlay's pixels
    ASSERT_TRUE(e2e::drag({{kProjector.x() + from, row},
                           {kProjector.x() + from + 100, row},
                           {kProjector.x() + to, row}}));
    ASSERT_TRUE(e2e::waitFor([&] {
        now = outputShot(projector);
        return redAcross(now, (from + to) / 2, row) == layout::kDefaultChalkWidth;
    })) << "no chalk on the projector: "
        << keep(now, "unplug-drawing-chalk");

    ASSERT_TRUE(unplugProjector());
    // On the laptop now, at its corner: the projector's picture beside the panel
    // (the chalk's rows left out), the chalk where it was drawn.
    auto pictureMoved = [&](int step) {
        int n = 0;
        for (int y = 0; y < kProjector.height(); y += step) {
            if (y >= row - 10 && y < row + 10) continue;
            for (int x = 0; x + kPanel < kProjector.width(); x += step) {
                if (inClock(x, y, kProjector.width())) continue;
                n += now.pixel(kPanel + x, y) != projectorBefore.pixel(x, y);
            }
        }
        return n;
    };
    EXPECT_TRUE(e2e::waitFor([&] {
        now = outputShot(outputName(0));
        return now.size() == kLaptop.size() && pictureMoved(7) == 0;
    })) << "the drawing did not move to the laptop as it was: "
        << keep(now, "unplug-drawing-moved");
    EXPECT_EQ(pictureMoved(1), 0) << keep(now, "unplug-drawing-moved-all");
    EXPECT_EQ(redAcross(now, (from + to) / 2, row), layout::kDefaultChalkWidth)
        << "the chalk did not come along: " << keep(now, "unplug-drawing-moved-chalk");

    ASSERT_TRUE(e2e::click(layout::kBack.x, layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] { return launcherInTheCorner() && laptopAsBefore(); }))
        << "the drawing did not end with the launcher in the laptop's corner: "
        << program->describeWindows();
    EXPECT_TRUE(program->running());
}

// A projector plugged in while the launcher counts down on the laptop, and another
// time during the drawing there: the drawing happens on the laptop and stays there as
// it was, chalk and all, 戻る ends it, and the projector takes the next drawing.
TEST_F(WaylandUnplug, PluggedInWhileCountingDownAndWhileDrawingOnTheLaptop) {
    ASSERT_TRUE(unplugProjector());
    ASSERT_TRUE(e2e::waitFor([&] { return launcherInTheCorner(); })) << program->describeWindows();
    auto launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value());
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(e2e::click(launcher->x + layout::kDrawLater.x, launcher->y + layout::kDrawLater.y));
    e2e::pause(1000);
    ASSERT_FALSE(plugInProjector().empty());
    ASSERT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(4000))
        << "the projector came after the count";

    QImage now;
    ASSERT_TRUE(e2e::waitFor(
        [&] {
            now = outputShot(outputName(0));
            return differences(now, laptopBefore, kPanel, 7, true) == 0;
        },
        12000))
        << "the laptop is not frozen beside the panel: " << keep(now, "plug-count-frozen");
    const int row = 500, from = 400, to = 700;
    ASSERT_TRUE(e2e::drag({{from, row}, {from + 100, row}, {to, row}}));
    ASSERT_TRUE(e2e::waitFor([&] {
        now = outputShot(outputName(0));
        return redAcross(now, (from + to) / 2, row) == layout::kDefaultChalkWidth;
    })) << "no chalk on the laptop: "
        << keep(now, "plug-chalk");
    const QImage drawn = now;

    // Out and in again during the drawing: the laptop's overlay stays as it was.
    ASSERT_TRUE(unplugProjector());
    const std::string again = plugInProjector();
    ASSERT_FALSE(again.empty());
    e2e::pause(500);
    now = outputShot(outputName(0));
    EXPECT_EQ(differences(now, drawn, 0, 1, true), 0)
        << "the drawing changed: " << keep(now, "plug-drawing-after");
    ASSERT_TRUE(e2e::click(layout::kBack.x, layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] { return launcherInTheCorner() && laptopAsBefore(); }))
        << "the drawing did not end: " << program->describeWindows();

    // The projector plugged in meanwhile takes the next drawing: its own pixels beside
    // the panel.
    ASSERT_TRUE(sh("swaymsg -q output " + again + " bg /tmp/unplug-bg2.png fill"));
    e2e::pause(300);
    const QImage projectorNow = outputShot(again);
    ASSERT_TRUE(moveLauncher(*program, kProjector.x() + 200, kProjector.y() + 100))
        << program->describeWindows();
    ASSERT_TRUE(e2e::click(kProjector.x() + 200 + layout::kDrawNow.x,
                           kProjector.y() + 100 + layout::kDrawNow.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        now = outputShot(again);
        return differences(now, projectorNow, kPanel, 7) == 0;
    })) << "the new projector is not frozen beside the panel: "
        << keep(now, "plug-next-drawing");
    ASSERT_TRUE(e2e::click(kProjector.x() + layout::kBack.x, kProjector.y() + layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        const auto back = program->launcher();
        return back && back->x == kProjector.x() + 200 && back->y == kProjector.y() + 100;
    })) << program->describeWindows();
    EXPECT_TRUE(program->running());
}

}  // namespace
