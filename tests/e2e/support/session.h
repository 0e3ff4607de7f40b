// One end-to-end scene: the virtual display with the known picture as its
// desktop, the window manager named by SCREENCHALK_E2E_WM, and the real program.
//
//   class Strokes : public e2e::Session {};
//   TEST_F(Strokes, RedLine) {
//       auto program = startProgram();          // launcher on the screen
//       ASSERT_TRUE(drawNow(*program));
//       ASSERT_TRUE(waitForFrozenScreen());
//       ...
//   }
//
// A desktop at a display scale: the fixture says so, and the session then wants a
// screen of the scale's size (SCREENCHALK_XVFB_SCREEN=3840x2160x24 at 2) and sets
// the root's Xft.dpi before the window manager and the program start.
//
//   class TwiceTheSize : public e2e::Session {
//     protected:
//       TwiceTheSize() : Session(e2e::DisplayScale{2}) {}
//   };
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "display_scale.h"
#include "input.h"
#include "layout.h"
#include "picture.h"
#include "process.h"
#include "wait.h"
#include "window_manager.h"
#include "x_display.h"

namespace e2e {

// The program under test: the one built beside the tests, or the one named by
// SCREENCHALK_E2E_BINARY (to try another build against the same tests).
std::string programPath();

class Program {
  public:
    // Starts it with its output (stdout and stderr) kept in a file of its own.
    // `scale` is the display scale its windows are expected at.
    Program(XDisplay& display, const std::vector<std::string>& extraEnv = {},
            DisplayScale scale = {});
    // Stops it (SIGTERM) if it still runs and passes its output on to the test's.
    // A program that crashed on the way, or whose output holds a sanitizer report,
    // fails the test, saying how.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return process_.started(); }
    bool running() { return process_.running(); }
    pid_t pid() const { return process_.pid(); }
    Process& process() { return process_; }

    // Its top-level windows as the server knows them now, and the same in words
    // for a message ("50 x 200 at 0, 0 (viewable)").
    std::vector<ClientWindow> windows() { return display_.windowsOf(pid()); }
    std::string describeWindows();
    // The launcher: its viewable 50 x 200 window (at the scale's size), if it is on
    // the screen.
    std::optional<ClientWindow> launcher();
    // The save dialog: a viewable window larger than 300 x 200 and narrower than the
    // screen.
    std::optional<ClientWindow> saveDialog();

    // Closes the launcher as a person does and waits for the program to end:
    // success only when it exited by itself with status 0 and its output holds no
    // report from AddressSanitizer, LeakSanitizer (which only runs at a normal
    // exit) or UndefinedBehaviorSanitizer.
    ::testing::AssertionResult endsWhenLauncherCloses(int timeoutMs = 60000);
    // Waits for the program to end after it was asked to some other way (the
    // launcher's own 閉じる where it has no title bar), with the same checks.
    ::testing::AssertionResult ends(int timeoutMs = 60000);

    // What it has written so far, and the first sanitizer report in it with what
    // follows ("" when there is none).
    std::string output() const;
    std::string sanitizerReport() const;

  private:
    XDisplay& display_;
    DisplayScale scale_;
    std::string log_;
    Process process_;
    bool reported_ = false;
};

class Session : public ::testing::Test {
  protected:
    Session() = default;
    // A session on a desktop at this display scale.
    explicit Session(DisplayScale scale) : scale(scale) {}

    // Opens the display (at a scale: checks its size and merges Xft.dpi into the
    // root's resources), shows the known picture, starts the window manager (and
    // a desktop window with the known picture where the manager leaves the desktop
    // to one) and checks that the known picture is what the screen shows.
    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits until its launcher is on the screen.
    std::unique_ptr<Program> startProgram(const std::vector<std::string>& extraEnv = {});

    // Clicks the launcher's top button (inside the window manager's frame, if any):
    // a drawing at once. False when the launcher is not on the screen.
    bool drawNow(Program& program);
    // Clicks a point of the program's layout (layout.h), at the session's scale.
    bool press(Point atScaleOne, int button = 1);

    // Waits until the screen shows the frozen known picture: moved right of the
    // overlay's tool panel (50 pixels at scale 1), exactly. Leaves the last shot in
    // `shot`.
    bool waitForFrozenScreen(Shot& shot, int timeoutMs = 10000);

    // Waits until the save-region window is up: its size indicator (red at first)
    // in the screen's top-left corner. Leaves the last shot in `shot`.
    bool waitForSaveRegionWindow(Shot& shot, int timeoutMs = 10000);
    // Waits for the program's save dialog, types `name` into its name field (which
    // has the focus once the dialog is active) and presses Return.
    void saveAs(Program& program, const std::string& name, int typingDelayMs = 30);

    // Waits until the launcher is on the screen at `home` again. Exactly there at
    // scale 1; at a display scale to the device pixel where that is a whole unit
    // of the scale: a frame whose border is an odd number of device pixels puts
    // the client between two units, and Qt places windows in whole units, so there
    // it may come back one device pixel off, and stays there after.
    ::testing::AssertionResult launcherBackAt(Program& program, const ClientWindow& home,
                                              int timeoutMs = 10000);

    // A desktop's panel (a dock window of another program with its strip along the
    // top or bottom edge, as GNOME's top bar and Plasma's panel are), `height`
    // device pixels high: the launcher comes up in the corner the window manager
    // leaves free, the overlay covers the panel too, the panel is in the frozen
    // picture as it was, and 戻る brings the launcher back. Starts and ends a run
    // of the program of its own.
    void expectOverlayCoversPanel(bool alongTop, int height);

    // Keeps a shot for a person to look at (a PPM file in $TMPDIR, named after the
    // test, the window manager and `what`); returns its path for the message.
    std::string keepShot(const Shot& shot, const std::string& what);

    DisplayScale scale;
    XDisplay display;
    WindowManagerKind wmKind = WindowManagerKind::None;
    std::unique_ptr<WindowManager> wm;
    // The desktop window that shows the known picture under a window manager that
    // does not paint the root's background (0 under the others).
    XWindowId desktopWindow = 0;
};

}  // namespace e2e
