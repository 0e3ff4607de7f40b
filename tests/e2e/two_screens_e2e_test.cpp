// The real program on an X11 desktop of two monitors, a laptop and a projector
// (SCREENCHALK_XVFB_MONITORS, set up by scripts/with-xvfb as RandR monitors, each on
// an output of its own under Xorg's dummy driver), under no window manager and
// under compositing ones. The launcher is moved onto the
// projector: the drawing happens there, on the projector's own pixels, while the
// laptop's screen stays as it is; a stroke, a region saved, 戻る (the launcher back
// where it was, also where a window manager had moved it).
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/outputs.h"
#include "support/session.h"

namespace {

using e2e::ClientWindow;
using e2e::Region;
using e2e::Rgb;
using e2e::Shot;
namespace layout = e2e::layout;

constexpr Rgb kRed{255, 0, 0};

struct Monitor {
    std::string name;
    Region place;
    std::string output;  // the RandR output it is shown on, or none
};

// The monitors as scripts/with-xvfb was told to lay them out, the primary first.
std::vector<Monitor> monitors() {
    std::vector<Monitor> out;
    const char* value = std::getenv("SCREENCHALK_XVFB_MONITORS");
    std::istringstream words(value != nullptr ? value : "");
    const std::regex form(R"(([A-Za-z0-9_-]+)=(\d+)x(\d+)\+(\d+)\+(\d+))");
    for (std::string word; words >> word;) {
        std::smatch m;
        if (!std::regex_match(word, m, form)) continue;
        out.push_back(
            {m[1], Region{std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])}, ""});
    }
    return out;
}

// The output each monitor is shown on, as the X server lists it
// (" 1: PROJECTOR 1280/338x720/190+1920+0  DUMMY1"); a monitor of no output keeps
// an empty one.
bool findOutputs(std::vector<Monitor>& monitors) {
    FILE* list = popen("xrandr --listmonitors", "r");
    if (list == nullptr) return false;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, list) != nullptr) text += buffer;
    if (pclose(list) != 0) return false;
    const std::regex line(R"(^ *\d+: [+*]*(\S+) \S+ +(\S+)$)");
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        for (Monitor& monitor : monitors)
            if (monitor.name == m[1]) monitor.output = m[2];
    }
    return true;
}

// What an output shows, as `xrandr` lists it ("DUMMY1 connected 1280x720+1920+0
// ..."): its place on the root, or nothing when it is off or not listed.
std::optional<Region> outputPlace(const std::string& output) {
    FILE* list = popen("xrandr", "r");
    if (list == nullptr) return std::nullopt;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, list) != nullptr) text += buffer;
    pclose(list);
    const std::regex line(R"(^(\S+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+) .*)");
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line) && m[1] == output)
            return Region{std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])};
    }
    return std::nullopt;
}

class TwoMonitors : public e2e::Session {
  protected:
    void SetUp() override {
        // A per-screen scale (SCREENCHALK_E2E_SCREEN_SCALES, "NAME=S,NAME=S", handed to
        // the program as QT_SCREEN_SCALE_FACTORS, as a KDE session on X11 sets it) is
        // for the mixed-scale case alone.
        const char* scales = std::getenv("SCREENCHALK_E2E_SCREEN_SCALES");
        screenScales = scales != nullptr ? scales : "";
        const bool mixedCase =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) ==
            "MixedScales";
        if (screenScales.empty() == mixedCase)
            GTEST_SKIP() << (mixedCase ? "needs SCREENCHALK_E2E_SCREEN_SCALES"
                                       : "for screens at scale 1");
        screens = monitors();
        ASSERT_EQ(screens.size(), 2u) << "needs SCREENCHALK_XVFB_MONITORS with two monitors";
        Session::SetUp();
        ASSERT_TRUE(findOutputs(screens)) << "xrandr --listmonitors failed";
        // Where each monitor has an output of its own (Xorg), each output is still lit
        // where its monitor is, now that the window manager runs: one that lays the
        // outputs out anew at its start (mutter does, in each output's preferred mode)
        // would leave monitors that name places no longer shown, and every later step
        // would fail for another reason. (Under Xvfb the one output spans the root.)
        const bool ownOutputs = std::all_of(screens.begin(), screens.end(),
                                            [](const Monitor& m) { return !m.output.empty(); });
        for (const Monitor& m : screens) {
            if (!ownOutputs) break;
            const std::optional<Region> shown = outputPlace(m.output);
            ASSERT_TRUE(shown.has_value()) << m.output << " is off under " << e2e::nameOf(wmKind);
            EXPECT_TRUE(shown->left == m.place.left && shown->top == m.place.top &&
                        shown->width == m.place.width && shown->height == m.place.height)
                << m.output << " shows " << shown->width << "x" << shown->height << "+"
                << shown->left << "+" << shown->top << " under " << e2e::nameOf(wmKind)
                << ", not the " << m.name << "'s " << m.place.width << "x" << m.place.height << "+"
                << m.place.left << "+" << m.place.top;
        }
        ASSERT_FALSE(HasFailure());
        char pattern[] = "/tmp/screenchalk-screens-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        e2e::run({"rm", "-rf", folder});
        Session::TearDown();
        // The next test finds the projector plugged in.
        std::vector<Monitor> now = screens;
        for (Monitor& m : now) m.output.clear();
        if (screens.size() == 2 && findOutputs(now) && now[1].output.empty()) plugIn(screens[1]);
    }

    // The pixels of the shot's region r that differ from the known picture.
    int changedIn(const Shot& s, const Region& r) {
        return e2e::differencesFromKnown(s, r.left, r.top, r.width, r.height);
    }

    // Moves the launcher onto the monitor, its corner 200 right of the monitor's
    // and 100 below, as a window manager moves it (asked again should the manager
    // stop it on the way). Leaves the launcher's window in `launcher`.
    bool moveLauncherOnto(e2e::Program& program, const Region& monitor,
                          std::optional<ClientWindow>& launcher) {
        const int toX = monitor.left + 200, toY = monitor.top + 100;
        auto arrived = [&] {
            launcher = program.launcher();
            return launcher && launcher->x >= monitor.left && launcher->x < toX + 20 &&
                   launcher->y >= monitor.top && launcher->y < toY + 60;
        };
        for (int attempt = 0; attempt < 3 && !arrived(); ++attempt) {
            if (!launcher) return false;
            e2e::xdotool({"windowmove", std::to_string(launcher->id), std::to_string(toX),
                          std::to_string(toY)});
            e2e::waitFor(arrived, 1000);
        }
        return arrived();
    }

    // Waits until the launcher stands in (or within a frame's reach of) the top-left
    // corner of `monitor`; leaves its window in `launcher`.
    bool launcherComesToCorner(e2e::Program& program, const Region& monitor,
                               std::optional<ClientWindow>& launcher) {
        return e2e::waitFor([&] {
            launcher = program.launcher();
            return launcher && launcher->x >= monitor.left && launcher->x < monitor.left + 20 &&
                   launcher->y >= monitor.top && launcher->y < monitor.top + 60;
        });
    }

    // The RandR monitor's geometry as xrandr --setmonitor takes it, 96 dots an inch.
    static std::string monitorGeometry(const Region& r) {
        return std::to_string(r.width) + "/" + std::to_string(r.width * 254 / 960) + "x" +
               std::to_string(r.height) + "/" + std::to_string(r.height * 254 / 960) + "+" +
               std::to_string(r.left) + "+" + std::to_string(r.top);
    }

    // Where a monitor shows once `gone` is unplugged. xrandr (as a desktop's display
    // settings) lays the outputs left on from the root's corner: with the projector
    // left of the laptop or above it, the laptop's output moves to (0, 0). A monitor
    // without an output (Xvfb's) stays where it was.
    Region placeAfterUnplug(const Monitor& m, const Monitor& gone) const {
        if (gone.output.empty() || m.output.empty()) return m.place;
        int left = m.place.left, top = m.place.top;
        for (const Monitor& other : screens)
            if (other.name != gone.name && !other.output.empty()) {
                left = std::min(left, other.place.left);
                top = std::min(top, other.place.top);
            }
        Region r = m.place;
        r.left -= left;
        r.top -= top;
        return r;
    }
    // The monitors on outputs that an unplug of `gone` moves.
    std::vector<Monitor> movedByUnplug(const Monitor& gone) const {
        std::vector<Monitor> out;
        for (const Monitor& m : screens) {
            if (m.name == gone.name || m.output.empty()) continue;
            const Region now = placeAfterUnplug(m, gone);
            if (now.left != m.place.left || now.top != m.place.top) out.push_back(m);
        }
        return out;
    }

    // The projector unplugged (its RandR monitor removed, its output, if it has one,
    // turned off; the root keeps its size, as under Xvfb, or shrinks to `root`, as
    // on a real unplug) and plugged in again. A monitor on an output that the
    // unplug moves to the corner moves with its output in the same change, as the
    // server's own monitor of an output does (a monitor set by name keeps its
    // geometry whatever its output does); the clients hear of it all at once
    // (support/outputs.h).
    bool unplug(const Monitor& m, std::optional<Region> root = std::nullopt) {
        if (m.output.empty()) {
            if (!e2e::run({"xrandr", "--delmonitor", m.name})) return false;
            return !root ||
                   e2e::run({"xrandr", "--fb",
                             std::to_string(root->width) + "x" + std::to_string(root->height)});
        }
        e2e::OutputChange change;
        change.outputs.push_back({m.output, false, "", 0, 0});
        change.goneMonitors.push_back(m.name);
        for (const Monitor& o : movedByUnplug(m)) {
            const Region now = placeAfterUnplug(o, m);
            change.outputs.push_back({o.output, true, "", now.left, now.top});
            change.monitors.push_back({o.name, now, o.output});
        }
        change.root = root ? *root : Region{0, 0, display.width(), display.height()};
        return changeOutputs(change);
    }
    bool plugIn(const Monitor& m) {
        const Region& r = m.place;
        if (m.output.empty())
            return e2e::run({"xrandr", "--setmonitor", m.name, monitorGeometry(r), "none"});
        // The outputs moved by the unplug back in their places (their monitors keep
        // their order in the list), the projector lit in the mode scripts/with-xvfb
        // lit it in; the root grows to hold them.
        e2e::OutputChange change;
        for (const Monitor& o : movedByUnplug(m)) {
            change.outputs.push_back({o.output, true, "", o.place.left, o.place.top});
            change.monitors.push_back({o.name, o.place, o.output});
        }
        change.outputs.push_back(
            {m.output, true,
             "screenchalk-" + std::to_string(r.width) + "x" + std::to_string(r.height), r.left,
             r.top});
        change.monitors.push_back({m.name, r, m.output});
        return changeOutputs(change);
    }
    bool changeOutputs(const e2e::OutputChange& change) {
        std::string error;
        const bool ok = e2e::changeOutputs(change, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // Pixels of the shot's region `at` (the size of `from`) that differ from the
    // known picture's region `from`; those outside the shot count as differing.
    static int differencesFromKnownAt(const Shot& s, const Region& from, e2e::Point at) {
        int n = 0;
        for (int y = 0; y < from.height; ++y)
            for (int x = 0; x < from.width; ++x) {
                const int sx = at.x + x, sy = at.y + y;
                n += sx < s.width && sy < s.height &&
                             s.at(sx, sy) == e2e::known(from.left + x, from.top + y)
                         ? 0
                         : 1;
            }
        return n;
    }

    // The program's launcher at either size (50 x 200 at scale 1, 100 x 400 at 2).
    static std::optional<ClientWindow> launcherAtScale(e2e::Program& program, int scale) {
        for (const ClientWindow& w : program.windows())
            if (w.viewable && w.width == layout::kLauncherWidth * scale &&
                w.height == layout::kLauncherHeight * scale)
                return w;
        return std::nullopt;
    }

    std::vector<Monitor> screens;
    std::string folder;
    std::string screenScales;
};

TEST_F(TwoMonitors, DrawingOnTheProjector) {
    const Region laptop = screens[0].place;
    const Region projector = screens[1].place;
    auto program = startProgram();
    std::optional<ClientWindow> launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value()) << program->describeWindows();

    ASSERT_TRUE(moveLauncherOnto(*program, projector, launcher))
        << "the launcher did not move onto the projector: " << program->describeWindows();
    e2e::pause(300);
    const ClientWindow home = *launcher;

    ASSERT_TRUE(drawNow(*program));
    // The projector frozen right of the panel, 1:1; the laptop's screen untouched
    // (the launcher was not there, nothing of the program is).
    const int panel = layout::kPanelWidth;
    Shot frozen;
    ASSERT_TRUE(e2e::waitFor([&] {
        frozen = display.shot();
        return e2e::differencesFromKnown(frozen, projector.left, projector.top,
                                         projector.width - panel, projector.height, panel) == 0;
    })) << "the projector is not frozen beside the panel: "
        << keepShot(frozen, "frozen");
    EXPECT_EQ(changedIn(frozen, laptop), 0)
        << "the laptop's screen changed: " << keepShot(frozen, "laptop");
    // The panel on the projector's left edge.
    EXPECT_GT(e2e::differencesFromKnown(frozen, projector.left, projector.top, panel, 600),
              600 * 40);

    // A stroke on the projector: red along the path.
    const int row = projector.top + 300, from = projector.left + 300, to = projector.left + 500;
    ASSERT_TRUE(e2e::drag({{from, row}, {from + 100, row}, {to, row}}));
    Shot drawn;
    EXPECT_TRUE(e2e::waitFor([&] {
        drawn = display.shot();
        return e2e::pixelsOfColour(drawn, {(from + to) / 2, row - 20, 1, 40}, kRed) ==
               layout::kDefaultChalkWidth;
    })) << "no chalk of width 5 under the pointer: "
        << keepShot(drawn, "chalk");
    EXPECT_EQ(changedIn(drawn, laptop), 0);

    // The capture button: the save-region window over the projector, its size
    // indicator in the projector's corner; a region of it saved as a file.
    ASSERT_TRUE(
        e2e::click(projector.left + layout::kCapture.x, projector.top + layout::kCapture.y));
    Shot overSave;
    ASSERT_TRUE(e2e::waitFor([&] {
        overSave = display.shot();
        return overSave.at(projector.left + 1, projector.top + 1) == kRed &&
               overSave.at(projector.left + layout::kSizeIndicatorFar.x,
                           projector.top + layout::kSizeIndicatorFar.y) == kRed;
    })) << "no save-region window on the projector: "
        << keepShot(overSave, "save-region");
    EXPECT_EQ(changedIn(overSave, laptop), 0);
    const Region region{projector.left + 401, projector.top + 251, 333, 111};
    ASSERT_TRUE(e2e::drag({{region.left, region.top},
                           {region.left + 100, region.top + 50},
                           {region.left + region.width, region.top + region.height}}));
    const std::string bmp = folder + "/projector.bmp";
    saveAs(*program, bmp);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(e2e::waitFor([&] { return access(bmp.c_str(), F_OK) == 0; })) << "no " << bmp;
    e2e::pause(300);
    const Shot saved = e2e::readPictureFile(bmp);
    EXPECT_EQ(saved.width, region.width);
    EXPECT_EQ(saved.height, region.height);
    EXPECT_EQ(e2e::differencesFromRegion(saved, drawn, region), 0)
        << "the file is not the projector's region pixel for pixel";

    // 戻る: the launcher back where it was on the projector, the overlay gone.
    ASSERT_TRUE(e2e::click(projector.left + layout::kBack.x, projector.top + layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        const auto now = program->launcher();
        return now && now->x == home.x && now->y == home.y;
    })) << "the launcher did not come back: "
        << program->describeWindows();
    Shot after;
    EXPECT_TRUE(e2e::waitFor([&] {
        after = display.shot();
        return e2e::differencesFromKnown(after, projector.left + 300, projector.top,
                                         projector.width - 300, projector.height) == 0;
    })) << "the overlay did not go: "
        << keepShot(after, "after");
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

// The projector unplugged while the launcher waits on it: the launcher goes to the
// laptop's top-left corner. Plugged in again, it takes a drawing; unplugged during
// that drawing, the drawing moves to the laptop as it was (the projector's frozen
// picture and its chalk, 1:1 beside the panel), and 戻る still ends it.
TEST_F(TwoMonitors, TheProjectorUnpluggedWhileIdleAndWhileDrawing) {
    const Region projector = screens[1].place;
    // Where the laptop shows while the projector is out.
    const Region alone = placeAfterUnplug(screens[0], screens[1]);
    auto program = startProgram();
    std::optional<ClientWindow> launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value()) << program->describeWindows();
    ASSERT_TRUE(moveLauncherOnto(*program, projector, launcher)) << program->describeWindows();

    ASSERT_TRUE(unplug(screens[1]));
    EXPECT_TRUE(launcherComesToCorner(*program, alone, launcher))
        << "the launcher is not in the laptop's corner: " << program->describeWindows();

    ASSERT_TRUE(plugIn(screens[1]));
    e2e::pause(300);
    ASSERT_TRUE(moveLauncherOnto(*program, projector, launcher)) << program->describeWindows();
    e2e::pause(300);
    ASSERT_TRUE(drawNow(*program));
    const int panel = layout::kPanelWidth;
    Shot frozen;
    ASSERT_TRUE(e2e::waitFor([&] {
        frozen = display.shot();
        return e2e::differencesFromKnown(frozen, projector.left, projector.top,
                                         projector.width - panel, projector.height, panel) == 0;
    })) << "the projector is not frozen: "
        << keepShot(frozen, "frozen");
    const int row = 300, from = 300, to = 500;  // in the projector's picture
    ASSERT_TRUE(e2e::drag({{projector.left + from, projector.top + row},
                           {projector.left + from + 100, projector.top + row},
                           {projector.left + to, projector.top + row}}));
    ASSERT_TRUE(e2e::waitFor([&] {
        return e2e::pixelsOfColour(
                   display.shot(),
                   {projector.left + (from + to) / 2, projector.top + row - 20, 1, 40}, kRed) > 0;
    }));

    ASSERT_TRUE(unplug(screens[1]));
    // On the laptop now: the projector's picture beside the panel, the chalk on it.
    const Region picture{projector.left, projector.top,
                         std::min(projector.width, alone.width) - panel,
                         std::min(projector.height, alone.height)};
    const Region aboveChalk{picture.left, picture.top, picture.width, row - 20};
    Shot moved;
    EXPECT_TRUE(e2e::waitFor([&] {
        moved = display.shot();
        return differencesFromKnownAt(moved, aboveChalk, {alone.left + panel, alone.top}) == 0;
    })) << "the drawing did not move to the laptop as it was: "
        << keepShot(moved, "moved");
    EXPECT_EQ(
        e2e::pixelsOfColour(
            moved, {alone.left + panel + (from + to) / 2 - panel, alone.top + row - 20, 1, 40},
            kRed),
        layout::kDefaultChalkWidth)
        << "the chalk did not come along: " << keepShot(moved, "chalk");

    ASSERT_TRUE(e2e::click(alone.left + layout::kBack.x, alone.top + layout::kBack.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        launcher = program->launcher();
        return launcher && launcher->x >= alone.left && launcher->x < alone.left + alone.width &&
               launcher->y >= alone.top && launcher->y < alone.top + alone.height;
    })) << "the launcher is not back on the laptop: "
        << program->describeWindows();
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

// The projector unplugged during a countdown started on it: the launcher goes to the
// laptop's top-left corner and the countdown runs on; when it runs out the drawing
// happens on the laptop, its own pixels beside the panel, and 戻る ends it.
TEST_F(TwoMonitors, TheProjectorUnpluggedWhileCountingDown) {
    const Region projector = screens[1].place;
    const Region alone = placeAfterUnplug(screens[0], screens[1]);
    auto program = startProgram();
    std::optional<ClientWindow> launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value()) << program->describeWindows();
    ASSERT_TRUE(moveLauncherOnto(*program, projector, launcher)) << program->describeWindows();
    e2e::pause(300);
    ASSERT_TRUE(e2e::click(launcher->x + layout::kDrawLater.x, launcher->y + layout::kDrawLater.y));
    e2e::pause(500);
    ASSERT_TRUE(unplug(screens[1]));
    EXPECT_TRUE(launcherComesToCorner(*program, alone, launcher))
        << "the launcher is not in the laptop's corner: " << program->describeWindows();

    // The laptop's own pixels beside the panel once the 5 s have run out.
    const int panel = layout::kPanelWidth;
    Shot frozen;
    EXPECT_TRUE(e2e::waitFor(
        [&] {
            frozen = display.shot();
            return differencesFromKnownAt(
                       frozen, {alone.left, alone.top, alone.width - panel, alone.height},
                       {alone.left + panel, alone.top}) == 0;
        },
        10000))
        << "no drawing of the laptop's pixels on the laptop: " << keepShot(frozen, "countdown");
    ASSERT_TRUE(e2e::click(alone.left + layout::kBack.x, alone.top + layout::kBack.y));
    EXPECT_TRUE(launcherComesToCorner(*program, alone, launcher))
        << "the launcher is not back in the laptop's corner: " << program->describeWindows();
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

// The projector unplugged as a real one goes: the laptop's output moves to the
// root's corner should the projector have been left of it, the root shrinks to
// the laptop, and a window manager pulls the launcher that stood on the projector
// onto the laptop (metacity puts it at the laptop's right edge) before the program
// has heard of it. The launcher still goes to the laptop's top-left corner.
TEST_F(TwoMonitors, TheProjectorUnpluggedAndTheRootShrinks) {
    const Region projector = screens[1].place;
    if (screens[1].output.empty())
        GTEST_SKIP() << "the root shrinks where the projector has an output of its own (Xorg)";
    auto program = startProgram();
    std::optional<ClientWindow> launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value()) << program->describeWindows();
    ASSERT_TRUE(moveLauncherOnto(*program, projector, launcher)) << program->describeWindows();
    e2e::pause(300);

    const Region laptop = placeAfterUnplug(screens[0], screens[1]);
    ASSERT_TRUE(unplug(screens[1], laptop));
    EXPECT_TRUE(launcherComesToCorner(*program, laptop, launcher))
        << "the launcher is not in the laptop's corner: " << program->describeWindows();
    // Still there a moment later: nothing pulls it away again.
    e2e::pause(500);
    launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value());
    EXPECT_LT(launcher->x, laptop.left + 20) << program->describeWindows();
    EXPECT_LT(launcher->y, laptop.top + 60) << program->describeWindows();
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

// A laptop at 2x beside a projector at 1x: each screen's drawing has its own panel
// size and its own device pixels, 1:1, and the other screen stays as it is.
TEST_F(TwoMonitors, MixedScales) {
    const Region laptop = screens[0].place;
    const Region projector = screens[1].place;
    // Written with commas (a semicolon would split ctest's environment list).
    std::string factors = screenScales;
    std::replace(factors.begin(), factors.end(), ',', ';');
    e2e::Program program(display, {"QT_SCREEN_SCALE_FACTORS=" + factors});
    std::optional<ClientWindow> launcher;
    ASSERT_TRUE(e2e::waitFor([&] { return (launcher = launcherAtScale(program, 2)).has_value(); }))
        << "no launcher at twice the size on the laptop: " << program.describeWindows();

    // On the laptop at 2x: a panel of 100 device pixels, the laptop frozen beside it.
    ASSERT_TRUE(e2e::click(launcher->x + 50, launcher->y + 50));
    Shot frozen;
    EXPECT_TRUE(e2e::waitFor([&] {
        frozen = display.shot();
        return e2e::differencesFromKnown(frozen, laptop.left, laptop.top, laptop.width - 100,
                                         laptop.height, 100) == 0;
    })) << "the laptop is not frozen beside a panel of 100: "
        << keepShot(frozen, "laptop-frozen");
    EXPECT_EQ(changedIn(frozen, projector), 0) << "the projector changed";
    ASSERT_TRUE(e2e::click(laptop.left + 50, laptop.top + 42));  // 戻る at 2x
    ASSERT_TRUE(e2e::waitFor([&] { return (launcher = launcherAtScale(program, 2)).has_value(); }))
        << program.describeWindows();

    // Moved onto the projector, the strip takes the projector's scale.
    const int toX = projector.left + 200, toY = projector.top + 100;
    ASSERT_TRUE(e2e::xdotool(
        {"windowmove", std::to_string(launcher->id), std::to_string(toX), std::to_string(toY)}));
    ASSERT_TRUE(e2e::waitFor([&] {
        launcher = launcherAtScale(program, 1);
        return launcher && launcher->x >= projector.left;
    })) << "the launcher is not on the projector at its scale: "
        << program.describeWindows();
    e2e::pause(300);
    const ClientWindow home = *launcher;
    ASSERT_TRUE(e2e::click(home.x + layout::kDrawNow.x, home.y + layout::kDrawNow.y));
    EXPECT_TRUE(e2e::waitFor([&] {
        frozen = display.shot();
        return e2e::differencesFromKnown(frozen, projector.left, projector.top,
                                         projector.width - layout::kPanelWidth, projector.height,
                                         layout::kPanelWidth) == 0;
    })) << "the projector is not frozen beside a panel of 50: "
        << keepShot(frozen, "projector-frozen");
    EXPECT_EQ(changedIn(frozen, laptop), 0) << "the laptop changed";
    const int row = projector.top + 300, from = projector.left + 300, to = projector.left + 500;
    ASSERT_TRUE(e2e::drag({{from, row}, {from + 100, row}, {to, row}}));
    Shot drawn;
    EXPECT_TRUE(e2e::waitFor([&] {
        drawn = display.shot();
        return e2e::pixelsOfColour(drawn, {(from + to) / 2, row - 20, 1, 40}, kRed) ==
               layout::kDefaultChalkWidth;
    })) << "no chalk of the projector's width 5: "
        << keepShot(drawn, "chalk");
    ASSERT_TRUE(e2e::click(projector.left + layout::kBack.x, projector.top + layout::kBack.y));
    // Back where it was, at the projector's scale now.
    EXPECT_TRUE(e2e::waitFor([&] {
        const auto now = launcherAtScale(program, 1);
        return now && now->x == home.x && now->y == home.y;
    })) << "the launcher did not come back at the projector's scale to "
        << home.x << ", " << home.y << ": " << program.describeWindows();
    EXPECT_TRUE(program.endsWhenLauncherCloses());
}

}  // namespace
