// The launcher around a drawing, met as a person meets it: in front and active
// after 戻る even when another program's maximised window was the active one before
// the drawing, and never in the frozen picture, however quickly the freeze follows
// its going (counted over many freezes under the compositing window managers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/session.h"

// Xlib last: its macros must not reach the support headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using e2e::ClientWindow;
using e2e::Shot;

// Another program's window: a plain X window on a connection of the test's own,
// filled by the server with one colour, asked to be maximised. Without a window
// manager it simply covers the screen.
class OtherProgram {
  public:
    static constexpr e2e::Rgb kColour{0, 150, 80};

    OtherProgram() : dpy_(XOpenDisplay(nullptr)) {
        if (dpy_ == nullptr) return;
        const int screen = DefaultScreen(dpy_);
        const unsigned long pixel = (static_cast<unsigned long>(kColour.r) << 16) |
                                    (static_cast<unsigned long>(kColour.g) << 8) |
                                    static_cast<unsigned long>(kColour.b);
        window_ = XCreateSimpleWindow(
            dpy_, RootWindow(dpy_, screen), 0, 0, static_cast<unsigned>(DisplayWidth(dpy_, screen)),
            static_cast<unsigned>(DisplayHeight(dpy_, screen)), 0, pixel, pixel);
        XStoreName(dpy_, window_, "another program");
        XClassHint hint{const_cast<char*>("other"), const_cast<char*>("Other")};
        XSetClassHint(dpy_, window_, &hint);
        XWMHints wm{};
        wm.flags = InputHint;
        wm.input = True;
        XSetWMHints(dpy_, window_, &wm);
        const Atom state[] = {atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                              atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
        XChangeProperty(dpy_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XMapWindow(dpy_, window_);
        XSync(dpy_, False);
    }
    ~OtherProgram() {
        if (dpy_ == nullptr) return;
        XDestroyWindow(dpy_, window_);
        XCloseDisplay(dpy_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool ok() const { return dpy_ != nullptr && window_ != 0; }
    e2e::XWindowId id() const { return window_; }

    // Makes it the active window: through the window manager, raised, as a click on
    // it or a task list does; without one, it takes the keyboard focus (a program
    // that raised itself there would lie over every later window of ours, overlay
    // included, as over any window that does not raise itself).
    bool activate(bool windowManager) {
        if (windowManager) {
            return e2e::xdotool({"windowactivate", "--sync", std::to_string(window_)});
        }
        XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
        return true;
    }

    // The active window: _NET_ACTIVE_WINDOW under a window manager, else the window
    // that has the keyboard focus (the top-level it lies in).
    e2e::XWindowId activeWindow(bool windowManager) {
        if (windowManager) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            e2e::XWindowId id = 0;
            if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), atom("_NET_ACTIVE_WINDOW"), 0, 1,
                                   False, XA_WINDOW, &type, &format, &count, &after,
                                   &data) == Success &&
                data != nullptr && count == 1 && format == 32)
                id = *reinterpret_cast<unsigned long*>(data);
            if (data != nullptr) XFree(data);
            return id;
        }
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        return focus;
    }

    // The position in the stacking order (0 at the bottom) of the root's child that
    // holds `w` (its frame under a window manager); -1 when not found.
    int stackingPlace(e2e::XWindowId w) {
        const Window top = topLevelOf(w);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        int place = -1;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                if (children[i] == top) place = static_cast<int>(i);
        }
        if (children != nullptr) XFree(children);
        return place;
    }

    // The root's child that holds `w`.
    Window topLevelOf(Window w) {
        for (int depth = 0; depth < 16; ++depth) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy_, w, &root, &parent, &children, &count)) return 0;
            if (children != nullptr) XFree(children);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
        return 0;
    }

  private:
    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

    Display* dpy_;
    Window window_ = 0;
};

class Launcher : public e2e::Session {
  protected:
    bool windowManager() const { return e2e::nameOf(wmKind) != "none"; }

    bool launcherBackAt(e2e::Program& program, const ClientWindow& home, int timeoutMs = 10000) {
        return e2e::waitFor(
            [&] {
                const auto now = program.launcher();
                return now && now->x == home.x && now->y == home.y;
            },
            timeoutMs);
    }

    // The overlay is up: a viewable window of the program as large as the screen.
    bool overlayUp(e2e::Program& program, int timeoutMs = 15000) {
        return e2e::waitFor(
            [&] {
                for (const ClientWindow& w : program.windows())
                    if (w.viewable && w.width == display.width() && w.height == display.height())
                        return true;
                return false;
            },
            timeoutMs, 20);
    }
};

// The person starts a delayed drawing, brings their maximised work window to the
// front in the meantime, draws, and presses 戻る: the launcher must be in front of
// that window again and active, as the owner of a modal window is once it closes.
TEST_F(Launcher, IsInFrontAndActiveAfterBackOverAnotherProgramsMaximisedWindow) {
    // The work window is open first; the launcher, started later, lies over it.
    OtherProgram other;
    ASSERT_TRUE(other.ok()) << "could not open the display";
    ASSERT_TRUE(e2e::waitFor([&] {
        return e2e::pixelsOfColour(display.shot(), {300, 300, 200, 200}, OtherProgram::kColour) ==
               200 * 200;
    })) << "the other program's window did not show";
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    e2e::pause(500);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("drawing " + std::to_string(round + 1));
        ASSERT_TRUE(
            e2e::click(home->x + e2e::layout::kDrawLater.x, home->y + e2e::layout::kDrawLater.y));
        e2e::pause(300);
        ASSERT_TRUE(other.activate(windowManager()));
        // The work window is active (and in front, hiding the launcher, under a
        // window manager).
        ASSERT_TRUE(e2e::waitFor([&] {
            const Shot s = display.shot();
            return other.activeWindow(windowManager()) == other.id() &&
                   (!windowManager() || e2e::pixelsOfColour(s, {home->x, home->y, 50, 200},
                                                            OtherProgram::kColour) == 50 * 200);
        })) << "the other program's window did not become the active one";

        ASSERT_TRUE(overlayUp(*program))
            << "no overlay after the countdown; the program's windows: "
            << program->describeWindows();
        // The panel, and the frozen work window right of it.
        Shot up;
        ASSERT_TRUE(e2e::waitFor([&] {
            up = display.shot();
            return e2e::pixelsOfColour(up, {0, 700, 50, 300}, OtherProgram::kColour) == 0 &&
                   e2e::pixelsOfColour(up, {300, 300, 200, 200}, OtherProgram::kColour) ==
                       200 * 200;
        })) << "the overlay does not show the frozen work window beside its panel; the screen: "
            << keepShot(up, "overlay");
        ASSERT_TRUE(press(e2e::layout::kBack));
        ASSERT_TRUE(launcherBackAt(*program, *home)) << program->describeWindows();

        // In front of the work window at its place: its own pixels, not the window's
        // colour; above it in the stacking order; and the active window.
        Shot s;
        EXPECT_TRUE(e2e::waitFor([&] {
            s = display.shot();
            return e2e::pixelsOfColour(s, {home->x, home->y, 50, 200}, OtherProgram::kColour) == 0;
        })) << "the launcher is not in front at its place: "
            << e2e::pixelsOfColour(s, {home->x, home->y, 50, 200}, OtherProgram::kColour)
            << " of its pixels show the other window; the screen: " << keepShot(s, "behind");
        EXPECT_GT(other.stackingPlace(home->id), other.stackingPlace(other.id()))
            << "the launcher lies below the other window";
        e2e::XWindowId active = 0;
        EXPECT_TRUE(e2e::waitFor([&] {
            active = other.activeWindow(windowManager());
            return other.topLevelOf(active) == other.topLevelOf(home->id);
        })) << "the active window is "
            << active << ", not the launcher " << home->id
            << (active == other.id() ? " (it is the other program's window)" : "");
    }
    EXPECT_TRUE(program->running());
}

// However soon the freeze follows the launcher's going, the frozen picture is the
// desktop as it was: over 50 freezes (45 at once, 5 after the 5-second countdown
// with the button's hint showing), not one pixel of the launcher, its frame, its
// shadow or its hint.
TEST_F(Launcher, IsNeverInTheFrozenPicture) {
    if (!windowManager()) GTEST_SKIP() << "the wait without a compositing manager is fixed";
    const int immediate = 45, delayed = 5;
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    const auto restored = [&] {
        const Shot s = display.shot();
        return e2e::differencesFromKnown(s, 300, 0, s.width - 300, s.height) == 0;
    };
    int ghosts = 0;
    std::string firstGhost;
    for (int i = 0; i < immediate + delayed; ++i) {
        SCOPED_TRACE("freeze " + std::to_string(i + 1));
        const bool later = i >= immediate;
        if (later) {
            const int x = home->x + e2e::layout::kDrawLater.x;
            const int y = home->y + e2e::layout::kDrawLater.y;
            ASSERT_TRUE(e2e::click(x, y));
            // The pointer rests on the button: its hint shows until the freeze.
            ASSERT_TRUE(e2e::xdotool({"mousemove", std::to_string(x + 1), std::to_string(y + 1)}));
        } else {
            ASSERT_TRUE(drawNow(*program));
        }
        ASSERT_TRUE(overlayUp(*program)) << "no overlay";
        Shot frozen;
        // A frozen picture does not change: one with a ghost never matches.
        if (!waitForFrozenScreen(frozen, 3000)) {
            if (ghosts++ == 0) {
                firstGhost = std::to_string(e2e::differencesFromKnown(
                                 frozen, 0, 0, frozen.width - 50, frozen.height, 50)) +
                             " pixels differ at freeze " + std::to_string(i + 1) +
                             (later ? " (after the countdown)" : "") +
                             "; the screen: " + keepShot(frozen, "ghost");
            }
        }
        ASSERT_TRUE(press(e2e::layout::kBack));
        ASSERT_TRUE(launcherBackAt(*program, *home));
        ASSERT_TRUE(e2e::waitFor(restored)) << "the overlay did not go";
        // The launcher shows again before the next click reaches it.
        e2e::pause(later ? 300 : 150);
    }
    EXPECT_EQ(ghosts, 0) << "frozen pictures with something of the launcher in them; the first: "
                         << firstGhost;
    EXPECT_TRUE(program->running());
}

}  // namespace
