/*
 * Runs the real program on a prepared X display and judges it from outside, by its windows, the
 * pixels on the screen, its exit status and its output. Session sets up the screen and the window
 * manager, then hands out Program objects; Program finds its windows by their size and reads its
 * log file for sanitizer reports. Most steps poll until a condition holds, because the program and
 * the window manager act in their own time. A Program that is destroyed still checks for a crash
 * or a report that was not yet told.
 */
#include "session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace e2e {

std::string programPath() {
    const char* other = std::getenv("SCREENCHALK_E2E_BINARY");
    return other != nullptr ? other : SCREENCHALK_BINARY;
}

namespace {

// A file for the output of one run of the program, in $TMPDIR.
std::string newProgramLog() {
    // The process id separates test processes running at once, and the counter separates the runs
    // within one process.
    static std::atomic<int> runs{0};
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") +
                             "/screenchalk-e2e-program-" + std::to_string(::getpid()) + "-" +
                             std::to_string(runs++) + ".log";
    // A process id can come round again, so a log left by an earlier process is removed first.
    std::remove(path.c_str());
    return path;
}

// What the sanitizers start their reports with (UBSan's first line is
// "file:line:col: runtime error: ...").
constexpr const char* kSanitizerMarks[] = {"AddressSanitizer", "LeakSanitizer",
                                           "UndefinedBehaviorSanitizer", "runtime error:"};
constexpr std::size_t kReportChars = 8000;

}  // namespace

// Members are initialised in the order the class declares them: `log_` has to stand before
// `process_`, which is given its path.
Program::Program(XDisplay& display, const std::vector<std::string>& extraEnv, DisplayScale scale)
    : display_(display),
      scale_(scale),
      log_(newProgramLog()),
      process_({programPath()}, extraEnv, log_) {}

Program::~Program() {
    // Must come before stop(), whose own signal would otherwise look like a crash.
    if (process_.endedBySignal()) ADD_FAILURE() << "the program " << process_.howItEnded();
    process_.stop();
    // Read only after the program has been stopped, so that what it wrote while ending is
    // included. A report already told by ends() is not told again.
    const std::string report = sanitizerReport();
    if (!reported_ && !report.empty()) ADD_FAILURE() << "sanitizer report:\n" << report;
    const std::string text = output();
    if (!text.empty()) std::cerr << "--- the program's output ---\n" << text << "---\n";
    std::remove(log_.c_str());
}

std::string Program::output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Program::sanitizerReport() const {
    const std::string text = output();
    std::size_t first = std::string::npos;
    // npos is the largest value of its type, so the minimum is the earliest mark found, and stays
    // npos when none is there.
    for (const char* mark : kSanitizerMarks) first = std::min(first, text.find(mark));
    if (first == std::string::npos) return {};
    // From the start of that line.
    const std::size_t line = text.rfind('\n', first);
    // A mark may stand in the middle of its line, as in "a.cpp:3:5: runtime error:", so the report
    // starts after the newline before it, or at 0 when the mark is on the first line.
    return text.substr(line == std::string::npos ? 0 : line + 1, kReportChars);
}

::testing::AssertionResult Program::endsWhenLauncherCloses(int timeoutMs) {
    if (!running()) {
        return ::testing::AssertionFailure()
               << "the program had already ended: it " << process_.howItEnded();
    }
    // The launcher is looked up just before closing, because its window id is needed for the
    // request.
    const std::optional<ClientWindow> home = launcher();
    if (!home) return ::testing::AssertionFailure() << "the launcher is not on the screen";
    if (!display_.closeWindow(home->id)) {
        return ::testing::AssertionFailure() << "could not ask for the launcher to close";
    }
    return ends(timeoutMs);
}

::testing::AssertionResult Program::ends(int timeoutMs) {
    const int status = process_.wait(timeoutMs);
    if (status == -1) {
        return ::testing::AssertionFailure()
               << "the program still runs " << timeoutMs << " ms after its launcher was closed";
    }
    const std::string report = sanitizerReport();
    // Remembered so that the destructor does not fail the test a second time for the same report.
    reported_ = !report.empty();
    // The report is checked besides the status because UBSan by default lets a program go on after
    // an error and still exit with 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reported_) {
        auto failure = ::testing::AssertionFailure()
                       << "after its launcher was closed the program " << process_.howItEnded();
        if (reported_) failure << "; sanitizer report:\n" << report;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

std::optional<ClientWindow> Program::launcher() {
    const int width = scale_.px(layout::kLauncherWidth);
    const int height = scale_.px(layout::kLauncherHeight);
    for (const ClientWindow& w : windows()) {
        // The size must match exactly, and a hidden window does not count: the launcher is gone
        // while it is unmapped, even if its window still exists.
        if (w.viewable && w.width == width && w.height == height) return w;
    }
    return std::nullopt;
}

std::string Program::describeWindows() {
    std::string text;
    for (const ClientWindow& w : windows()) {
        if (!text.empty()) text += "; ";
        text += std::to_string(w.width) + " x " + std::to_string(w.height) + " at " +
                std::to_string(w.x) + ", " + std::to_string(w.y) +
                (w.viewable ? " (viewable)" : " (not viewable)");
    }
    return text.empty() ? "none" : text;
}

// The limits are plain device pixels, not scaled. The launcher is too narrow at 50 pixels, or 100
// at scale 2, and a window as wide as the screen is ruled out by the last condition.
std::optional<ClientWindow> Program::saveDialog() {
    for (const ClientWindow& w : windows())
        if (w.viewable && w.width > 300 && w.height > 200 && w.width < display_.width()) return w;
    return std::nullopt;
}

// The order matters: resources first, since programs read them as they start, then the picture,
// the window manager and, where needed, the desktop window. Each ASSERT leaves SetUp at once, and
// GoogleTest then skips the test's body but still calls TearDown.
void Session::SetUp() {
    ASSERT_TRUE(display.ok()) << "needs a display (run under scripts/with-xvfb)";
    if (scale.scaled()) {
        ASSERT_EQ(display.width(), scale.screenWidth())
            << "a desktop at scale " << scale.factor << " wants a screen of " << scale.screenWidth()
            << " x " << scale.screenHeight() << " (SCREENCHALK_XVFB_SCREEN)";
        ASSERT_EQ(display.height(), scale.screenHeight());
        // As a desktop session does before anything else starts.
        const std::string dpi = "Xft.dpi: " + std::to_string(scale.xftDpi());
        ASSERT_TRUE(display.mergeResources(dpi)) << "xrdb -merge failed";
        // The server's copy has a tab after the colon where the merged line had a space, so the
        // search text differs from `dpi`.
        ASSERT_NE(display.resources().find("Xft.dpi:\t" + std::to_string(scale.xftDpi()) + "\n"),
                  std::string::npos)
            << "the root's resources do not hold " << dpi << ":\n"
            << display.resources();
    }
    std::string error;
    ASSERT_TRUE(windowManagerFromEnvironment(wmKind, error)) << error;
    display.showKnownPicture();
    wm = std::make_unique<WindowManager>(display, wmKind);
    ASSERT_TRUE(wm->start(error)) << error;
    if (!wm->paintsRootBackground()) {
        // As GNOME's file manager and Plasma's shell do: the desktop's picture in a
        // window of its own beneath every other.
        desktopWindow = display.openWindow(
            {WindowRole::Desktop, {0, 0, display.width(), display.height()}, known});
        ASSERT_NE(desktopWindow, 0UL) << "could not open the desktop window";
    }
    // Under a compositing manager the desktop is painted from the background
    // pixmap: the known picture must still be exactly what the screen shows.
    Shot s;
    // A failed grab counts as different everywhere, so it is tried again. The last shot is kept
    // outside the lambda for the count in the message.
    ASSERT_TRUE(waitFor([&] {
        s = display.shot();
        return differencesFromKnown(s, 0, 0, s.width, s.height) == 0;
    })) << "the known picture is not on the screen under "
        << nameOf(wmKind) << " (" << differencesFromKnown(s, 0, 0, s.width, s.height)
        << " pixels differ)";
}

void Session::TearDown() {
    // Null when SetUp ended before creating it; resetting is then harmless.
    wm.reset();
}

// Uses EXPECT, as ASSERT cannot be used in a function that returns a value. The caller therefore
// gets a Program even when the launcher never came up, and has to check for the launcher itself.
std::unique_ptr<Program> Session::startProgram(const std::vector<std::string>& extraEnv) {
    auto program = std::make_unique<Program>(display, extraEnv, scale);
    EXPECT_TRUE(program->started()) << programPath();
    EXPECT_TRUE(waitFor([&] { return program->launcher().has_value(); }))
        << "the launcher (" << scale.px(layout::kLauncherWidth) << " x "
        << scale.px(layout::kLauncherHeight)
        << ") did not come up; the program's windows: " << program->describeWindows();
    // A window manager may show it a moment before it has framed and placed it
    // (kwin): where it is counts once it stays there.
    std::optional<ClientWindow> last;
    EXPECT_TRUE(waitFor(
        [&] {
            const std::optional<ClientWindow> now = program->launcher();
            // `last` starts empty, so at least two looks must find the launcher at the same place.
            // If it vanishes between looks, the comparison starts afresh.
            const bool still = now && last && now->x == last->x && now->y == last->y;
            last = now;
            return still;
        },
        10000, 250))
        << "the launcher does not stay in one place: " << program->describeWindows();
    return program;
}

bool Session::drawNow(Program& program) {
    const std::optional<ClientWindow> launcher = program.launcher();
    const Point button = scale.px(layout::kDrawNow);
    // The button's place is relative to the launcher's own window, so the window's position is
    // added; press() instead counts from the screen's corner.
    return launcher && click(launcher->x + button.x, launcher->y + button.y);
}

// Suits windows that cover the screen from 0, 0, where layout points and screen points are the
// same.
bool Session::press(Point atScaleOne, int button) {
    const Point p = scale.px(atScaleOne);
    return click(p.x, p.y, button);
}

bool Session::waitForFrozenScreen(Shot& shot, int timeoutMs) {
    const int panel = scale.px(layout::kPanelWidth);
    return waitFor(
        [&] {
            shot = display.shot();
            // On a 1920-pixel screen with a 50-pixel panel, 1870 columns are compared: column 0 of
            // the known picture is looked for at x = 50 and column 1869 at x = 1919. The panel
            // itself is not compared.
            return !shot.empty() &&
                   differencesFromKnown(shot, 0, 0, shot.width - panel, shot.height, panel) == 0;
        },
        timeoutMs);
}

bool Session::waitForSaveRegionWindow(Shot& shot, int timeoutMs) {
    const Rgb red{255, 0, 0};
    const Point corner = scale.px(Point{1, 1});
    const Point far = scale.px(layout::kSizeIndicatorFar);
    const auto shown = [&] {
        // Both a point near the corner and one at the indicator's far side must be red, so a
        // single red spot in the corner is not enough.
        return !shot.empty() && shot.at(corner.x, corner.y) == red && shot.at(far.x, far.y) == red;
    };
    if (!waitFor(
            [&] {
                shot = display.shot();
                return shown();
            },
            timeoutMs))
        return false;
    // A window manager may still be showing the window in (KDE's grows and fades a
    // new window in for 200 ms): the screen as a person sees it is the one that has
    // come to rest.
    Shot previous = shot;
    // This second wait has a `timeoutMs` of its own, so at the default the whole call may take
    // about 20 seconds. It ends when two shots taken one after the other are equal and the
    // indicator still shows.
    return waitFor(
        [&] {
            pause(50);
            shot = display.shot();
            const bool still = shown() && shot.pixels == previous.pixels;
            previous = shot;
            return still;
        },
        timeoutMs);
}

// A failed ASSERT only returns from here; a test that must stop then has to check
// HasFatalFailure() after the call.
void Session::saveAs(Program& program, const std::string& name, int typingDelayMs) {
    std::optional<ClientWindow> dialog;
    // The predicate also stores the dialog it found, which makes the dereference below valid once
    // the ASSERT has passed.
    ASSERT_TRUE(waitFor([&] { return (dialog = program.saveDialog()).has_value(); }))
        << "no save dialog";
    xdotool({"windowfocus", "--sync", std::to_string(dialog->id)});
    pause(200);
    ASSERT_TRUE(type(name, typingDelayMs));
    ASSERT_TRUE(key("Return"));
}

::testing::AssertionResult Session::launcherBackAt(Program& program, const ClientWindow& home,
                                                   int timeoutMs) {
    // With a slack of 1, a home at x = 101 accepts 100 to 102.
    const int slack = scale.scaled() ? 1 : 0;
    if (waitFor(
            [&] {
                const std::optional<ClientWindow> now = program.launcher();
                return now && std::abs(now->x - home.x) <= slack &&
                       std::abs(now->y - home.y) <= slack;
            },
            timeoutMs)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the launcher is not back at " << home.x << ", " << home.y
           << "; the program's windows: " << program.describeWindows();
}

void Session::expectOverlayCoversPanel(bool alongTop, int height) {
    const int top = alongTop ? 0 : display.height() - height;
    const auto stripes = [](int x, int y) {
        // The channels stay within 10 to 190, 50 to 250 and 0 to 195. Red repeats every 7 columns
        // and green every 11, so the pattern repeats only every 77: a panel left unmoved by the
        // 50-pixel shift is noticed.
        return Rgb{(x % 7) * 30 + 10, 250 - (x % 11) * 20, (y * 5) % 200};
    };
    const XWindowId panel =
        display.openWindow({WindowRole::Dock, {0, top, display.width(), height}, stripes});
    ASSERT_NE(panel, 0UL);
    // Closes the panel on every way out, including the early returns of ASSERT. As it is declared
    // before `program`, it is destroyed after it, so the panel stays up until the program has
    // ended.
    struct ClosePanel {
        XDisplay& display;
        XWindowId panel;
        ~ClosePanel() { display.closeWindowOf(panel); }
    } closePanel{display, panel};
    // The desktop as it is before the program starts: the panel and whatever the
    // window manager draws with it (mutter gives it a shadow).
    Shot before;
    ASSERT_TRUE(waitFor([&] {
        const Shot a = display.shot();
        pause(200);
        before = display.shot();
        // Away from the panel's edge (where a shadow may fall) the known picture,
        // and nothing left of an earlier program.
        const int margin = scale.px(40);
        // With a panel 30 high at the top of a 1080-row screen and a margin of 40, rows 70 to 1079
        // are compared; with it at the bottom, rows 0 to 1009.
        const int farTop = top == 0 ? height + margin : 0;
        // Points near both ends of the strip, one in an upper row and one in its last, show that
        // the whole panel is painted. Two equal shots 200 ms apart show that the screen has come
        // to rest.
        return before.at(100, top + 3) == stripes(100, 3) &&
               before.at(before.width - 119, top + height - 1) ==
                   stripes(before.width - 119, height - 1) &&
               differencesBetween(a, before, {0, 0, a.width, a.height}) == 0 &&
               differencesFromKnown(before, 0, farTop, before.width,
                                    before.height - height - margin) == 0;
    })) << "the panel is not shown";

    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    // With no window manager nothing keeps windows out of the panel's strip, and there is no frame
    // to check.
    if (wmKind != WindowManagerKind::None) {
        // In the corner of what the panel leaves free: its frame there.
        const std::optional<Region> frame = display.frameOf(home->id);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->left, 0);
        EXPECT_EQ(frame->top, top == 0 ? height : 0);
    }

    ASSERT_TRUE(drawNow(*program));
    // The whole screen as it was, panel included, right of the tool panel: a panel
    // above the overlay would show unmoved.
    const int shift = scale.px(layout::kPanelWidth);
    // The last `shift` columns are left out, since the move pushes them off the screen.
    const Region screen{0, 0, display.width() - shift, display.height()};
    Shot frozen;
    EXPECT_TRUE(waitFor([&] {
        frozen = display.shot();
        // Compared with the shot taken before the program started, not with the known picture, so
        // the panel and any shadow must appear in the frozen screen too.
        return changeBetween(before, frozen, screen, shift).pixels == 0;
    })) << "the frozen screen is not the desktop with its panel, "
        << shift << " pixels right of the tool panel: "
        << changeBetween(before, frozen, screen, shift).pixels << " pixels differ, "
        << changeBetween(before, frozen, {0, top, screen.width, height}, shift).pixels
        << " of them in the panel's rows; the screen: " << keepShot(frozen, "panel");

    // Leaving the overlay must bring the launcher back to where it was, and only then is the
    // program closed through it, which also checks its exit and output.
    ASSERT_TRUE(press(layout::kBack));
    EXPECT_TRUE(launcherBackAt(*program, *home));
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

std::string Session::keepShot(const Shot& shot, const std::string& what) {
    // Null when no test is running, hence the fallback name below. Two shots with the same `what`
    // in one test share a path, so each needs its own.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/screenchalk-e2e-" +
                             (test != nullptr ? test->name() : "test") + "-" + nameOf(wmKind) +
                             "-" + what + ".ppm";
    return writePpm(shot, path) ? path : "(could not write " + path + ")";
}

}  // namespace e2e
