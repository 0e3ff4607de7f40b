/*
 * Starts child processes with posix_spawnp and follows them to their end through waitpid. The
 * system hands out a child's final status only once, so running() stores it in status_ and sets
 * collected_, and the other methods ask running() before they rely on that status. Destroying a
 * Process stops its child.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// Drops an inherited entry when an extra one has the same name, then appends the extras: "LANG=C"
// replaces "LANG=ja_JP.UTF-8" instead of standing beside it.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) replaced |= x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the given strings, which must outlive them unchanged; the closing null
// ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::string& logFile) {
    if (argv.empty()) return;
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(extraEnv);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must follow the open: descriptor 2 becomes a copy of the log's descriptor 1, so both
        // streams append to one file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // The child's own process group: a window manager's helpers end with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, argp[0], &actions, &attr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    stop();
}

bool Process::running() {
    if (pid_ <= 0 || collected_) return false;
    int status = 0;
    // WNOHANG makes this return 0 while the child runs, its pid once it has ended, and -1 on an
    // error, which counts as not running.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        collected_ = true;
        status_ = status;
        return false;
    }
    return r == 0;
}

int Process::wait(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running()) {
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return collected_ ? status_ : -1;
}

int Process::stop(int graceMs) {
    if (pid_ <= 0) return -1;
    if (running()) {
        kill(pid_, SIGTERM);
        // Asks again because the child may have ended just after the deadline. Until it is
        // collected its pid cannot pass to another process, so SIGKILL reaches the right one.
        if (wait(graceMs) == -1 && running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            collected_ = true;
        }
    }
    return status_;
}

std::string Process::howItEnded() {
    if (pid_ <= 0) return "never started";
    if (running()) return "still running";
    if (WIFSIGNALED(status_)) {
        return "ended by signal " + std::to_string(WTERMSIG(status_)) + " (" +
               strsignal(WTERMSIG(status_)) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status_));
}

bool Process::endedBySignal() {
    return pid_ > 0 && !running() && collected_ && WIFSIGNALED(status_);
}

bool run(const std::vector<std::string>& argv, int timeoutMs) {
    Process p(argv);
    if (!p.started()) return false;
    const int status = p.wait(timeoutMs);
    // A timeout gives -1 here, and the destructor of p then stops the command.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace e2e
