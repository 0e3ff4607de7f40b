// The real program on a virtual display, driven as a person would: a known picture
// on the screen, a click on the first start button, the frozen screen in the
// overlay, a click on 戻る, the launcher back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The known picture: smooth in places, busy in others, never silver.
Rgb known(int x, int y) {
    Rgb c{(x * 255) / 1919, (y * 255) / 1079, ((x / 8 + y / 8) % 2) ? 200 : 40};
    if ((x / 97 + y / 61) % 5 == 0) c = {(x * 13) & 0xFF, (y * 29) & 0xFF, (x ^ y) & 0xFF};
    if (c == Rgb{192, 192, 192}) c.b = 191;
    return c;
}

unsigned long pixelValue(const Rgb& c) {
    return (static_cast<unsigned long>(c.r) << 16) | (static_cast<unsigned long>(c.g) << 8) |
           static_cast<unsigned long>(c.b);
}

class Screen {
  public:
    Screen() : dpy_(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    int width() const { return DisplayWidth(dpy_, DefaultScreen(dpy_)); }
    int height() const { return DisplayHeight(dpy_, DefaultScreen(dpy_)); }

    // Puts the known picture on the screen as the root window's background.
    void showKnownPicture() {
        const int w = width(), h = height();
        Window root = DefaultRootWindow(dpy_);
        const int depth = DefaultDepth(dpy_, DefaultScreen(dpy_));
        Pixmap pm = XCreatePixmap(dpy_, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  static_cast<unsigned>(depth));
        XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)),
                                   static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                   static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        img->data =
            static_cast<char*>(std::malloc(static_cast<std::size_t>(img->bytes_per_line) * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) XPutPixel(img, x, y, pixelValue(known(x, y)));
        }
        GC gc = XCreateGC(dpy_, pm, 0, nullptr);
        XPutImage(dpy_, pm, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
        XSetWindowBackgroundPixmap(dpy_, root, pm);
        XClearWindow(dpy_, root);
        XFreeGC(dpy_, gc);
        XFreePixmap(dpy_, pm);
        XDestroyImage(img);
        XSync(dpy_, False);
    }

    // The whole screen as it is now.
    std::vector<Rgb> shot() {
        const int w = width(), h = height();
        XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
        std::vector<Rgb> out(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                out[static_cast<std::size_t>(y) * w + x] = {static_cast<int>((p >> 16) & 0xFF),
                                                            static_cast<int>((p >> 8) & 0xFF),
                                                            static_cast<int>(p & 0xFF)};
            }
        }
        XDestroyImage(img);
        return out;
    }

  private:
    Display* dpy_;
};

class Program {
  public:
    explicit Program(const char* path) {
        char* argv[] = {const_cast<char*>(path), nullptr};
        if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

void click(int x, int y) {
    const std::string cmd =
        "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

TEST(EndToEnd, FreezesTheScreenBesideThePanelAndGoesBack) {
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "needs a display (run under scripts/with-xvfb)";
    const int w = screen.width();
    const int h = screen.height();
    auto at = [w](const std::vector<Rgb>& s, int x, int y) {
        return s[static_cast<std::size_t>(y) * w + x];
    };
    screen.showKnownPicture();

    Program program(SCREENCHALK_BINARY);
    ASSERT_TRUE(program.running());
    // The launcher strip covers the top-left corner.
    ASSERT_TRUE(waitFor([&] {
        const auto s = screen.shot();
        return !(at(s, 25, 25) == known(25, 25)) && !(at(s, 25, 175) == known(25, 175)) &&
               at(s, 80, 100) == known(80, 100);
    }));

    // The hint of the 5-second button, beside it at row 104.
    auto hintShown = [&] {
        const auto s = screen.shot();
        int covered = 0;
        for (int x = 55; x < 140; ++x) covered += at(s, x, 104) == known(x, 104) ? 0 : 1;
        return covered > 20;
    };
    // The launcher is not the active window (there is no window manager), yet a
    // button's hint shows as a tooltip when the pointer rests on it.
    ASSERT_EQ(std::system("xdotool mousemove 25 75 sleep 0.1 mousemove 26 76"), 0);
    EXPECT_TRUE(waitFor(hintShown)) << "no tooltip beside the 5-second button";

    click(25, 25);  // starts a drawing after 100 ms

    // The overlay: the known picture moved 50 pixels to the right, the panel left.
    std::vector<Rgb> frozen;
    auto shifted = [&](const std::vector<Rgb>& s) {
        for (int y = 0; y < h; y += 7) {
            for (int x = 0; x + 50 < w; x += 13) {
                if (!(at(s, 50 + x, y) == known(x, y))) return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] {
        frozen = screen.shot();
        return shifted(frozen);
    })) << "the frozen screen did not appear 50 pixels right of the panel";
    // Every row of the frozen picture is there, including those under the launcher:
    // the launcher had stepped aside before the grab.
    for (int y = 0; y < 220; ++y) {
        for (int x = 0; x < 60; ++x) ASSERT_EQ(at(frozen, 50 + x, y), known(x, y)) << x << "," << y;
    }
    // The panel is a plain strip below its controls.
    const Rgb panel = at(frozen, 10, h - 20);
    for (int y = 700; y < h; y += 5) {
        for (int x = 0; x < 50; x += 3) ASSERT_EQ(at(frozen, x, y), panel) << x << "," << y;
    }

    click(25, 21);  // 戻る
    ASSERT_TRUE(waitFor([&] {
        const auto s = screen.shot();
        return at(s, 500, 500) == known(500, 500) && at(s, 80, 100) == known(80, 100) &&
               !(at(s, 25, 25) == known(25, 25));
    })) << "the launcher did not come back";

    // A delayed start while the pointer rests on the button and its hint shows:
    // neither the launcher nor the hint may be in the frozen picture.
    click(25, 75);  // 5 seconds
    ASSERT_EQ(std::system("xdotool sleep 0.2 mousemove 26 76 sleep 0.1 mousemove 25 75"), 0);
    EXPECT_TRUE(waitFor(hintShown)) << "the hint did not show during the countdown";
    ASSERT_TRUE(waitFor(
        [&] {
            frozen = screen.shot();
            return shifted(frozen);
        },
        15000))
        << "the delayed start did not freeze the screen";
    for (int y = 0; y < 220; ++y) {
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(at(frozen, 50 + x, y), known(x, y)) << x << "," << y;
    }
    click(25, 21);  // 戻る
    EXPECT_TRUE(waitFor([&] { return at(screen.shot(), 500, 500) == known(500, 500); }));
    EXPECT_TRUE(program.running());
}

}  // namespace
