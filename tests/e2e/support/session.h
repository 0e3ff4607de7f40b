// One end-to-end scene: the virtual display with the known picture as its
// desktop, the window manager named by SCREENCHALK_E2E_WM, and the real program.
//
//   class Strokes : public e2e::Session {};
//   TEST_F(Strokes, RedLine) {
//       auto program = startProgram();          // launcher on the screen
//       ASSERT_TRUE(e2e::click(25, 25));         // draw now
//       ASSERT_TRUE(waitForFrozenScreen());
//       ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "input.h"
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
    Program(XDisplay& display, const std::vector<std::string>& extraEnv = {});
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

    // Its top-level windows as the server knows them now.
    std::vector<ClientWindow> windows() { return display_.windowsOf(pid()); }
    // The launcher: its viewable 50 x 200 window, if it is on the screen.
    std::optional<ClientWindow> launcher();

    // Closes the launcher as a person does and waits for the program to end:
    // success only when it exited by itself with status 0 and its output holds no
    // report from AddressSanitizer, LeakSanitizer (which only runs at a normal
    // exit) or UndefinedBehaviorSanitizer.
    ::testing::AssertionResult endsWhenLauncherCloses(int timeoutMs = 60000);

    // What it has written so far, and the first sanitizer report in it with what
    // follows ("" when there is none).
    std::string output() const;
    std::string sanitizerReport() const;

  private:
    XDisplay& display_;
    std::string log_;
    Process process_;
    bool reported_ = false;
};

class Session : public ::testing::Test {
  protected:
    // Opens the display, shows the known picture, starts the window manager and
    // checks that the known picture is what the screen shows.
    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits until its launcher is on the screen.
    std::unique_ptr<Program> startProgram(const std::vector<std::string>& extraEnv = {});

    // Waits until the screen shows the frozen known picture: moved 50 pixels right
    // of the overlay's tool panel, exactly. Leaves the last shot in `shot`.
    bool waitForFrozenScreen(Shot& shot, int timeoutMs = 10000);

    // Keeps a shot for a person to look at (a PPM file in $TMPDIR, named after the
    // test, the window manager and `what`); returns its path for the message.
    std::string keepShot(const Shot& shot, const std::string& what);

    XDisplay display;
    WindowManagerKind wmKind = WindowManagerKind::None;
    std::unique_ptr<WindowManager> wm;
};

}  // namespace e2e
