#include "window_manager.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "wait.h"

namespace e2e {

std::string nameOf(WindowManagerKind kind) {
    switch (kind) {
        case WindowManagerKind::None:
            return "none";
        case WindowManagerKind::Metacity:
            return "metacity";
        case WindowManagerKind::Xfwm4:
            return "xfwm4";
        case WindowManagerKind::Mutter:
            return "mutter";
        case WindowManagerKind::KWin:
            return "kwin";
    }
    return "?";
}

bool windowManagerFromEnvironment(WindowManagerKind& kind, std::string& error) {
    const char* value = std::getenv("SCREENCHALK_E2E_WM");
    const std::string name = value != nullptr ? value : "";
    for (WindowManagerKind k :
         {WindowManagerKind::None, WindowManagerKind::Metacity, WindowManagerKind::Xfwm4,
          WindowManagerKind::Mutter, WindowManagerKind::KWin}) {
        if (name == nameOf(k) || (name.empty() && k == WindowManagerKind::None)) {
            kind = k;
            return true;
        }
    }
    error = "SCREENCHALK_E2E_WM=" + name + ": not one of none, metacity, xfwm4, mutter, kwin";
    return false;
}

WindowManager::WindowManager(XDisplay& display, WindowManagerKind kind)
    : display_(display), kind_(kind) {}

WindowManager::~WindowManager() {
    stop();
}

bool WindowManager::start(std::string& error, int timeoutMs) {
    if (kind_ == WindowManagerKind::None) return true;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/screenchalk-e2e-" +
                             nameOf(kind_) + "-" + std::to_string(::getpid());
    log_ = base + ".log";
    busSocket_ = base + ".bus";
    // No session manager, no accessibility bus, settings from the managers' own
    // defaults: they run quietly on a bare display.
    std::vector<std::string> env{"SESSION_MANAGER=", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busSocket_};
    std::vector<std::string> argv;
    switch (kind_) {
        case WindowManagerKind::Metacity:
            argv = {"metacity", "--sm-disable", "--composite"};
            break;
        case WindowManagerKind::Xfwm4:
            // Its own choice of frame timing: with "--vblank=off" under Xvfb it leaves
            // black blocks where a hint window was.
            argv = {"xfwm4", "--compositor=on", "--sm-client-disable"};
            break;
        case WindowManagerKind::Mutter:
            // GNOME's manager as an X11 window and compositing manager (GNOME on Xorg
            // runs it inside gnome-shell), with its own window animations.
            argv = {"mutter", "--x11", "--replace", "--sm-disable"};
            break;
        case WindowManagerKind::KWin:
            argv = {"kwin_x11", "--replace"};
            // A settings folder of its own: it writes its configuration there.
            configHome_ = base + ".config";
            std::filesystem::create_directories(configHome_);
            env.push_back("XDG_CONFIG_HOME=" + configHome_);
            env.push_back("QT_QPA_PLATFORM=xcb");
            // It composites with OpenGL through Mesa's software renderer here and
            // then turns its window animations off, which a desktop with a graphics
            // card has on (a window that closes shrinks and fades for 200 ms): the
            // tests meet it as a person's desktop is.
            env.push_back("KWIN_EFFECTS_FORCE_ANIMATIONS=1");
            break;
        case WindowManagerKind::None:
            break;
    }
    std::remove(busSocket_.c_str());
    bus_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + busSocket_},
        std::vector<std::string>{}, log_);
    if (!bus_->started() || !waitFor([&] { return ::access(busSocket_.c_str(), F_OK) == 0; })) {
        error = "no session bus for " + argv[0] + " (dbus-daemon; see scripts/setup)";
        return false;
    }
    process_ = std::make_unique<Process>(argv, env, log_);
    if (!process_->started()) {
        error = argv[0] + " could not be started (is it installed? see scripts/setup)";
        return false;
    }
    const bool up = waitFor(
        [&] {
            return !process_->running() ||
                   (display_.windowManagerRunning() && display_.compositorRunning());
        },
        timeoutMs);
    if (!up || !process_->running()) {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        error = argv[0] + (process_->running() ? " did not take over the screen" : " ended") +
                "; its output:\n" + text.str();
        return false;
    }
    // Managing windows starts a moment after the manager announces itself.
    pause(300);
    return true;
}

void WindowManager::stop() {
    if (process_) process_->stop();
    process_.reset();
    if (bus_) bus_->stop();
    bus_.reset();
    if (!busSocket_.empty()) std::remove(busSocket_.c_str());
    if (!log_.empty()) std::remove(log_.c_str());
    if (!configHome_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(configHome_, ignored);
    }
}

}  // namespace e2e
