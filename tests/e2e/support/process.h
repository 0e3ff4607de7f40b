// Processes that an end-to-end test starts: the program itself, a window manager,
// xdotool. Each is ended by its own process id, never by name.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace e2e {

class Process {
  public:
    // Starts `argv[0]` (looked up on PATH when it has no slash) with the
    // environment of the test plus `extraEnv` ("NAME=value" entries, which win).
    // Its output goes to `logFile` when given, else it is inherited.
    explicit Process(const std::vector<std::string>& argv,
                     const std::vector<std::string>& extraEnv = {},
                     const std::string& logFile = {});
    ~Process();  // stops it
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Still running (not yet ended, or ended and not yet collected).
    bool running();
    // Asks it to end (SIGTERM), waits up to `graceMs`, then ends it (SIGKILL).
    // Returns its wait status, or -1 when it had not started.
    int stop(int graceMs = 3000);
    // Waits for it to end by itself; the wait status, or -1 on timeout.
    int wait(int timeoutMs);
    // How it ended, for a message: "still running", "exited with status 1",
    // "ended by signal 11 (Segmentation fault)".
    std::string howItEnded();
    // Whether it has ended by a signal (a crash, unless we sent it).
    bool endedBySignal();

  private:
    pid_t pid_ = -1;
    bool collected_ = false;
    int status_ = -1;
};

// Runs a command to its end and returns whether it exited with 0. Output goes
// to the test's own output.
bool run(const std::vector<std::string>& argv, int timeoutMs = 30000);

}  // namespace e2e
