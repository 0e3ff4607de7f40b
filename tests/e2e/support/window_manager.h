// Real window managers on the virtual display: the program must behave the same
// under none, metacity, xfwm4, GNOME's mutter and KDE's kwin_x11 (all four of
// which composite).
#pragma once

#include <memory>
#include <string>

#include "process.h"
#include "x_display.h"

namespace e2e {

enum class WindowManagerKind { None, Metacity, Xfwm4, Mutter, KWin };

// "none", "metacity", "xfwm4", "mutter", "kwin".
std::string nameOf(WindowManagerKind kind);
// The window manager named by SCREENCHALK_E2E_WM ("none" when unset). An unknown
// name is an error: the test must not quietly run under another one.
bool windowManagerFromEnvironment(WindowManagerKind& kind, std::string& error);

class WindowManager {
  public:
    WindowManager(XDisplay& display, WindowManagerKind kind);
    ~WindowManager();  // ends it by its process id

    // Starts it and waits until it manages the screen (and composites, for those
    // that do by default). False with a reason in `error` when it did not come up.
    bool start(std::string& error, int timeoutMs = 10000);
    void stop();

    WindowManagerKind kind() const { return kind_; }
    bool compositing() const { return kind_ != WindowManagerKind::None; }
    // Whether it paints the desktop from the root's background picture. GNOME's and
    // KDE's leave the desktop to a window of its own (the file manager's, Plasma's
    // shell), which the session then puts there.
    bool paintsRootBackground() const {
        return kind_ != WindowManagerKind::Mutter && kind_ != WindowManagerKind::KWin;
    }

  private:
    XDisplay& display_;
    WindowManagerKind kind_;
    std::string log_;
    std::string busSocket_;
    std::string configHome_;
    // A session bus of its own: xfwm4 reads its settings through it (xfconfd,
    // started by the bus; kwin offers its own there), and no manager then reaches
    // for another one.
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> process_;
};

}  // namespace e2e
