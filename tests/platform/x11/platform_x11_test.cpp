// The platform layer against a real X server (run under scripts/with-xvfb): a known
// picture is put on the root window, and every way of reading the screen must give
// exactly its pixels, black outside the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "platform/linux_platform.h"
#include "platform/qt_grab.h"
#include "platform/x11/x11_grab.h"
#include "support/raster_assertions.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

using imaging::Raster;
using imaging::TRGBStr;

// A connection of the test's own that sets the root window's background, which the
// server paints itself: once the request is handled the pixels are on the screen.
class Root {
  public:
    // A null name makes XOpenDisplay use the DISPLAY variable. When it fails, the fields keep
    // their defaults and visual_ stays null, so callers check ok() before anything else;
    // eightBitTrueColor() would dereference that null.
    Root() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        root_ = DefaultRootWindow(display_);
        XWindowAttributes a{};
        XGetWindowAttributes(display_, root_, &a);
        width_ = a.width;
        height_ = a.height;
        depth_ = a.depth;
        visual_ = a.visual;
        colormap_ = a.colormap;
    }
    ~Root() {
        if (display_) XCloseDisplay(display_);
    }

    bool ok() const { return display_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    // Whether pixel values are plain 8-bit red, green and blue fields.
    bool eightBitTrueColor() const {
        // The masks must match the shifts that show() packs with: red at bit 16, green at bit 8,
        // blue at bit 0. On another layout the picture would come out in different colours.
        return visual_->c_class == TrueColor && visual_->red_mask == 0xFF0000 &&
               visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
    }

    // Shows `picture` (screen-sized) on the root. Only for eightBitTrueColor().
    void show(const Raster& picture) {
        // With null data and a bytes_per_line of 0, Xlib works out the row length itself, from the
        // width, the pixel size and the 32-bit row padding. The buffer is sized from that result
        // afterwards.
        XImage* image =
            XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
        // The buffer comes from malloc because XDestroyImage releases it with free.
        image->data = static_cast<char*>(std::malloc(
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height_)));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const TRGBStr p = picture.pixel(x, y);
                // XPutPixel takes care of the image's byte order, so the value is the same on
                // either endianness: R 1, G 2, B 3 gives 0x010203.
                XPutPixel(image, x, y, (static_cast<unsigned long>(p.R) << 16) | (p.G << 8) | p.B);
            }
        // The pixmap has the root's own depth, since a window's background pixmap must match the
        // window in depth.
        Pixmap pixmap =
            XCreatePixmap(display_, root_, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), static_cast<unsigned>(depth_));
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width_),
                  static_cast<unsigned>(height_));
        XFreeGC(display_, gc);
        // This frees the pixel buffer along with the image. XPutImage has already copied the
        // pixels into its requests, so nothing needs them here.
        XDestroyImage(image);
        setBackground(pixmap);
    }

    // Shows vertical stripes of the given colours, `stripe` pixels wide, from x = 0,
    // on black; returns false when a colour cannot be had exactly.
    bool showStripes(const std::vector<TRGBStr>& colours, int stripe) {
        Pixmap pixmap =
            XCreatePixmap(display_, root_, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), static_cast<unsigned>(depth_));
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        // A new pixmap's contents are undefined, so it is painted black before the stripes;
        // whatever lies right of the last stripe stays black.
        XSetForeground(display_, gc, BlackPixel(display_, DefaultScreen(display_)));
        XFillRectangle(display_, pixmap, gc, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_));
        bool exact = true;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            XColor c{};
            // Multiplying by 257 stretches 8 bits over X's 16-bit range evenly: 0 stays 0, 128
            // becomes 32896 (0x8080) and 255 becomes 65535.
            c.red = static_cast<unsigned short>(colours[i].R * 257);
            c.green = static_cast<unsigned short>(colours[i].G * 257);
            c.blue = static_cast<unsigned short>(colours[i].B * 257);
            c.flags = DoRed | DoGreen | DoBlue;
            // XAllocColor fills in c.pixel, the value this visual uses for the colour. That is why
            // stripes work at depths where show()'s fixed packing does not.
            exact = exact && XAllocColor(display_, colormap_, &c);
            XSetForeground(display_, gc, c.pixel);
            XFillRectangle(display_, pixmap, gc, static_cast<int>(i) * stripe, 0,
                           static_cast<unsigned>(stripe), static_cast<unsigned>(height_));
        }
        XFreeGC(display_, gc);
        setBackground(pixmap);
        return exact;
    }

  private:
    // Takes over the pixmap and frees it. Setting a background repaints nothing by itself, hence
    // the clear. Freeing the pixmap straight after is fine because the server keeps what the
    // window still uses. XSync then waits until the server has handled it all, which matters
    // because the grabs read over connections other than this one and could otherwise see the old
    // screen.
    void setBackground(Pixmap pixmap) {
        XSetWindowBackgroundPixmap(display_, root_, pixmap);
        XClearWindow(display_, root_);
        XFreePixmap(display_, pixmap);
        XSync(display_, False);
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    int width_ = 0, height_ = 0, depth_ = 0;
    // Belongs to the display connection, so it is valid only until the destructor closes that.
    Visual* visual_ = nullptr;
    Colormap colormap_ = 0;
};

// Builds the expected result of a grab. Pixels outside the picture are left as the new Raster has
// them, which the tests count on being black. With left = -7, columns 0 to 6 are skipped and
// column 7 takes the picture's column 0.
Raster crop(const Raster& picture, int left, int top, int width, int height) {
    Raster r(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = left + x, sy = top + y;
            if (sx >= 0 && sy >= 0 && sx < picture.width() && sy < picture.height())
                r.setPixel(x, y, picture.pixel(sx, sy));
        }
    return r;
}

using testing_support::samePixels;

enum class Way { Platform, SharedMemory, GetImage, Qt };
// The switch has no default, so a compiler can warn when a new Way is not handled; the final
// return covers values outside the enumerators.
const char* nameOf(Way way) {
    switch (way) {
        case Way::Platform:
            return "LinuxPlatform";
        case Way::SharedMemory:
            return "XShmGetImage";
        case Way::GetImage:
            return "XGetImage";
        case Way::Qt:
            return "Qt";
    }
    return "?";
}

// Brings the different entry points to one bool. The size of `into` sets the size of the
// rectangle; left and top are screen coordinates and may be negative.
bool grabBy(Way way, LinuxPlatform& platform, X11ScreenGrabber& grabber, int left, int top,
            Raster& into) {
    switch (way) {
        case Way::Platform:
            return platform.grabScreen(left, top, into).ok();
        case Way::SharedMemory:
            return grabber.grab(left, top, into, X11ScreenGrabber::Method::SharedMemory);
        case Way::GetImage:
            return grabber.grab(left, top, into, X11ScreenGrabber::Method::GetImage);
        case Way::Qt:
            return grabWithQt(left, top, into);
    }
    return false;
}

TEST(X11Grab, EveryWayGivesTheExactPixelsAndBlackOutsideTheScreen) {
    Root root;
    ASSERT_TRUE(root.ok());
    if (!root.eightBitTrueColor()) GTEST_SKIP() << "root visual is not 8-bit TrueColor";
    const int w = root.width(), h = root.height();
    Raster picture(w, h);
    // A fixed seed gives the same noise on each run, so a failing rectangle can be reproduced.
    std::mt19937 random(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One draw supplies all three channels from its low 24 bits.
            const auto v = random();
            picture.setPixel(
                x, y,
                TRGBStr{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                        static_cast<std::uint8_t>(v >> 16)});
        }
    root.show(picture);

    LinuxPlatform platform;
    X11ScreenGrabber grabber;
    const ScreenSize size = platform.screenSize();
    EXPECT_EQ(size.width, w);
    EXPECT_EQ(size.height, h);

    struct Rect {
        int left, top, width, height;
    };
    // Besides the whole screen and a single pixel, these cross the right and bottom edges, the top
    // left corner and all four edges at once, and one lies wholly outside. The full screen comes
    // again at the end of this list, after grabs of other sizes by the same grabber.
    std::vector<Rect> rects = {
        {0, 0, w, h},     {0, 0, 1, 1},           {13, 100, 1001, 3},     {w - 10, h - 5, 31, 21},
        {-7, -3, 29, 11}, {-3000, -3000, 10, 10}, {-1, -1, w + 2, h + 2}, {0, 0, w, h},
    };
    // Every row length up to a few blocks of the fast conversions, at odd places.
    for (int width = 1; width <= 70; ++width) rects.push_back({width % 7, 3 + width, width, 2});

    // Shared memory joins the list only if it is usable, so this test can pass without trying it;
    // the next test guards against that on the virtual display.
    std::vector<Way> ways = {Way::Platform, Way::GetImage, Way::Qt};
    if (grabber.sharedMemoryUsable()) ways.push_back(Way::SharedMemory);
    for (const Rect& r : rects) {
        const Raster want = crop(picture, r.left, r.top, r.width, r.height);
        for (Way way : ways) {
            Raster got(r.width, r.height);
            // Filled with a colour that is not black, so a grab that leaves the off-screen part
            // untouched fails the comparison.
            got.fill(TRGBStr{1, 2, 3});
            ASSERT_TRUE(grabBy(way, platform, grabber, r.left, r.top, got)) << nameOf(way);
            ASSERT_TRUE(samePixels(got, want)) << nameOf(way) << ", rectangle " << r.left << ", "
                                               << r.top << ", " << r.width << " x " << r.height;
        }
    }
}

// Xvfb offers MIT-SHM: the shared-memory grab must be the one that ran above.
TEST(X11Grab, TheVirtualDisplayOffersSharedMemory) {
    X11ScreenGrabber grabber;
    EXPECT_TRUE(grabber.sharedMemoryUsable());
    Raster r(5, 5);
    EXPECT_TRUE(grabber.grab(0, 0, r, X11ScreenGrabber::Method::SharedMemory));
}

// Shared-memory mappings of this process (the grab's strip), from the kernel's list.
int sharedSegments() {
    // Attached System V segments are listed in this file under names starting with /SYSV. A result
    // of -1 means the list could not be opened, as distinct from finding none.
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return -1;
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr)
        if (std::strstr(line, "/SYSV") != nullptr) ++count;
    std::fclose(maps);
    return count;
}

// The strip is held from prepare() to the end of the next grab, not between grabs;
// a prepared grab reads the same pixels as any other.
TEST(X11Grab, TheSharedStripIsHeldOnlyFromThePreparationToTheEndOfTheGrab) {
    Root root;
    ASSERT_TRUE(root.ok());
    X11ScreenGrabber grabber;
    if (!grabber.sharedMemoryUsable()) GTEST_SKIP() << "no shared memory";
    if (!root.eightBitTrueColor()) GTEST_SKIP() << "root visual is not 8-bit TrueColor";
    const int w = root.width(), h = root.height();
    Raster picture(w, h);
    // The values wrap at 256 (x = 40, y = 0 gives 280, stored as 24), and vary along both axes, so
    // a shifted row or column shows up.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(
                x, y,
                TRGBStr{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3),
                        static_cast<std::uint8_t>(x)});
    root.show(picture);

    // Counted after the grabber exists and before any prepare(), so mappings that other code in
    // the process holds do not upset the comparisons.
    const int before = sharedSegments();
    // The middle round grabs with no preparation; the last one checks that prepare() works again
    // after earlier strips were let go.
    for (bool prepared : {true, false, true}) {
        if (prepared) {
            grabber.prepare(w, h);
            EXPECT_EQ(sharedSegments(), before + 1) << "the strip readied for the grab";
        }
        Raster got(w, h);
        ASSERT_TRUE(grabber.grab(0, 0, got, X11ScreenGrabber::Method::SharedMemory));
        EXPECT_TRUE(samePixels(got, picture)) << "prepared " << prepared;
        EXPECT_EQ(sharedSegments(), before) << "a strip kept after the grab";
    }
}

// Any depth the server may run at: the colours that every visual holds exactly.
TEST(X11Grab, PlainColoursComeOutRightAtAnyDepth) {
    Root root;
    ASSERT_TRUE(root.ok());
    // Each channel is either 0 or 255, nothing or full strength, so few bits per channel lose
    // nothing.
    const std::vector<TRGBStr> colours = {
        {0, 0, 255},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255},
        {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0},
    };
    // An odd width puts the stripe edges at uneven offsets (7, 14, 21) instead of on multiples of
    // 4 or 8.
    constexpr int kStripe = 7;
    ASSERT_TRUE(root.showStripes(colours, kStripe)) << "depth " << root.depth();
    // Eight stripes of 7 make 56 columns; the 5 extra, 56 to 60, check the black beside them.
    const int width = static_cast<int>(colours.size()) * kStripe + 5;
    Raster want(width, 4);
    for (int x = 0; x < static_cast<int>(colours.size()) * kStripe; ++x)
        for (int y = 0; y < 4; ++y)
            want.setPixel(x, y, colours[static_cast<std::size_t>(x / kStripe)]);

    X11ScreenGrabber grabber;
    std::vector<X11ScreenGrabber::Method> methods = {X11ScreenGrabber::Method::Automatic,
                                                     X11ScreenGrabber::Method::GetImage};
    if (grabber.sharedMemoryUsable()) methods.push_back(X11ScreenGrabber::Method::SharedMemory);
    for (X11ScreenGrabber::Method method : methods) {
        Raster got(width, 4);
        ASSERT_TRUE(grabber.grab(0, 0, got, method)) << "depth " << root.depth();
        EXPECT_TRUE(samePixels(got, want))
            << "depth " << root.depth() << ", method " << static_cast<int>(method);
    }
}

// A window of one colour that paints itself (Qt leaves an uncovered part of a window
// as it was until the window repaints).
class Filled : public QWidget {
  public:
    // Without a frame the geometry is exactly the painted area. WA_OpaquePaintEvent promises that
    // paintEvent covers every pixel, so Qt does not erase the background first.
    Filled(QColor colour, QRect geometry) : colour_(colour) {
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }

    void setColour(QColor colour) {
        colour_ = colour;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

  private:
    QColor colour_;
};

// Counts matches in the 50 x 200 corner that the launcher window covers in the test below. A
// failed grab gives -1, which no expected count can equal.
int pixelsOf(LinuxPlatform& platform, const TRGBStr& colour) {
    Raster r(50, 200);
    if (!platform.grabScreen(0, 0, r)) return -1;
    int n = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) n += r.pixel(x, y) == colour;
    return n;
}

// The launcher's move: after settleDisplay the grab shows what lay beneath, here a
// window of our own, which only repaints if events are handled during the wait.
TEST(X11Settle, AfterAWindowMovesAwayTheGrabShowsWhatLayBeneath) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on X11";
    // TRGBStr lists blue first: {255, 128, 0} here is the same colour as QColor(0, 128, 255)
    // below.
    const TRGBStr beneath{255, 128, 0}, moving{255, 0, 255};
    Filled under(QColor(0, 128, 255), QRect(0, 0, 300, 300));
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    Filled launcher(QColor(255, 0, 255), QRect(0, 0, 50, 200));
    launcher.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    LinuxPlatform platform;
    // An exposed window may not have its pixels on the screen yet, so this polls for up to 5
    // seconds until all 10000 are seen. Otherwise the final check could pass without the launcher
    // ever having covered the corner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pixelsOf(platform, moving) == 50 * 200; }, 5000));

    // The window is 50 wide, so at x = -55 it spans -55 to -6 and is wholly off the screen.
    launcher.move(-55, 0);
    // No Qt wait stands between the move and the grab, so settleDisplay() alone must let the
    // window beneath repaint.
    platform.settleDisplay();
    EXPECT_EQ(pixelsOf(platform, beneath), 50 * 200);
}

// Without a compositing manager the wait is the fixed one, whatever window is said
// to be leaving: nothing of the screen can show when the programs beneath are done.
TEST(X11Settle, WithoutACompositingManagerTheLeavingWindowIsNotWatched) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on X11";
    const TRGBStr beneath{255, 128, 0};
    Filled under(QColor(0, 128, 255), QRect(0, 0, 300, 300));
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    Filled launcher(QColor(255, 0, 255), QRect(0, 0, 50, 200));
    launcher.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    LinuxPlatform platform;
    platform.noteWindowLeaving(launcher.winId());
    launcher.hide();
    platform.settleDisplay();
    EXPECT_FALSE(platform.lastSettle().watched);
    EXPECT_EQ(pixelsOf(platform, beneath), 50 * 200);
}

// Something that says to the X server's clients that a compositing manager runs (it
// owns _NET_WM_CM_S0) without compositing: the screen then shows a window that goes
// until the windows beneath repaint, as a manager's screen does until its next frame.
class CompositorStandIn {
  public:
    CompositorStandIn() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        const Window owner =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False), owner,
                           CurrentTime);
        XSync(display_, False);
    }
    ~CompositorStandIn() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

  private:
    Display* display_;
};

// Under a compositing manager the wait watches the launcher's place: it ends once
// the place shows what lay beneath, and goes on past the usual bound while the
// place has not been painted at all since the launcher went (a manager slow to
// compose a large screen in software), but not for a place that does change and
// never comes to rest.
TEST(X11Settle, UnderACompositingManagerTheWaitLastsUntilTheLaunchersPlaceIsPainted) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on X11";
    using std::chrono::milliseconds;
    const TRGBStr beneath{255, 128, 0}, launcherColour{255, 0, 255};
    struct Row {
        const char* name;
        long hideAtMs;  // after the wait starts; 0: before it, -1: never
        int flickerMs;  // the launcher changes its colour this often; 0: never
        // Whether the wait ends seeing the place uncovered (nothing: either way, a
        // place in motion may stand still for a moment on a loaded machine).
        std::optional<bool> ready;
        milliseconds atLeast, below;  // how long it waits
    };
    const milliseconds usual = LinuxPlatform::kCompositedSettleTime;
    const milliseconds longest = LinuxPlatform::kUnpaintedSettleTime;
    const Row rows[] = {
        {"gone before the wait", 0, 0, true, milliseconds{0}, usual},
        {"painted only after the usual bound", 3 * usual.count(), 0, true, 3 * usual, longest},
        {"never painted", -1, 0, false, longest, longest + milliseconds{1000}},
        {"changing all the time", -1, 10, std::nullopt, milliseconds{0}, longest},
    };
    CompositorStandIn compositor;
    ASSERT_TRUE(compositor.ok());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Filled under(QColor(0, 128, 255), QRect(0, 0, 300, 300));
        under.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
        Filled launcher(QColor(255, 0, 255), QRect(0, 0, 50, 200));
        launcher.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
        LinuxPlatform platform;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return pixelsOf(platform, launcherColour) == 50 * 200; }, 5000));

        platform.noteWindowLeaving(launcher.winId());
        QTimer flicker;
        int flips = 0;
        QObject::connect(&flicker, &QTimer::timeout, [&] {
            launcher.setColour(++flips % 2 != 0 ? QColor(0, 255, 0) : QColor(255, 0, 255));
        });
        if (r.flickerMs > 0) flicker.start(r.flickerMs);
        if (r.hideAtMs == 0) launcher.hide();
        if (r.hideAtMs > 0) QTimer::singleShot(milliseconds{r.hideAtMs}, &launcher, &QWidget::hide);
        platform.settleDisplay();
        flicker.stop();

        const LinuxPlatform::SettleOutcome& settle = platform.lastSettle();
        EXPECT_TRUE(settle.watched);
        if (r.ready) {
            EXPECT_EQ(settle.ready, *r.ready);
        }
        EXPECT_GE(settle.waited, r.atLeast);
        EXPECT_LT(settle.waited, r.below);
        if (r.ready == true) {
            EXPECT_EQ(pixelsOf(platform, beneath), 50 * 200);
        }
    }
}

// A manager that makes a see-through window vanish in a frame of its own while it
// still holds the window, and takes the window's shadow away only in a frame after
// it has let go of it (WM_STATE withdrawn), as GNOME's does on a loaded machine: the
// wait lasts until that frame, not 20 ms after the window's own place went still.
TEST(X11Settle, AWindowSeenGoneWhileTheManagerHoldsItWaitsForItsShadowToGo) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on X11";
    using std::chrono::milliseconds;
    const TRGBStr beneath{255, 128, 0};
    CompositorStandIn compositor;
    ASSERT_TRUE(compositor.ok());
    Display* manager = XOpenDisplay(nullptr);
    ASSERT_NE(manager, nullptr);
    const Atom wmState = XInternAtom(manager, "WM_STATE", False);
    struct Row {
        const char* name;
        long releaseAtMs;     // when the manager lets go of the launcher; 0: before it goes
        long shadowGoesAtMs;  // -1: never
        bool ready, early;
        milliseconds atLeast, below;
    };
    const milliseconds usual = LinuxPlatform::kCompositedSettleTime;
    const Row rows[] = {
        {"let go of before it vanished", 0, 0, true, false, milliseconds{0}, usual},
        {"seen gone while held", 60, 90, true, true, milliseconds{90}, usual},
        {"seen gone while held, the shadow never taken away", 60, -1, false, true, usual,
         usual + milliseconds{500}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Filled under(QColor(0, 128, 255), QRect(0, 0, 300, 300));
        under.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
        Filled launcher(QColor(255, 0, 255), QRect(0, 0, 50, 200));
        Filled shadow(QColor(90, 90, 90), QRect(50, 8, 12, 200));
        launcher.show();
        shadow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shadow));
        const auto setState = [&](unsigned long state) {
            const unsigned long data[2] = {state, 0};
            XChangeProperty(manager, static_cast<Window>(launcher.winId()), wmState, wmState, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
            XFlush(manager);
        };
        setState(1);  // NormalState: managed
        XSync(manager, False);
        LinuxPlatform platform;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return pixelsOf(platform, TRGBStr{255, 0, 255}) == 50 * 200;
            },
            5000));

        platform.noteWindowLeaving(launcher.winId());
        if (r.releaseAtMs == 0) {
            setState(0);  // WithdrawnState
            XSync(manager, False);
            shadow.hide();
        } else {
            QTimer::singleShot(milliseconds{r.releaseAtMs}, [&] { setState(0); });
        }
        if (r.shadowGoesAtMs > 0)
            QTimer::singleShot(milliseconds{r.shadowGoesAtMs}, &shadow, &QWidget::hide);
        launcher.hide();
        platform.settleDisplay();

        const LinuxPlatform::SettleOutcome& settle = platform.lastSettle();
        EXPECT_TRUE(settle.watched);
        EXPECT_EQ(settle.ready, r.ready);
        EXPECT_EQ(settle.goneEarly, r.early);
        EXPECT_GE(settle.waited, r.atLeast);
        EXPECT_LT(settle.waited, r.below);
        if (r.ready) {
            Raster place(12, 200);
            ASSERT_TRUE(platform.grabScreen(50, 8, place));
            int shown = 0;
            for (int y = 0; y < place.height(); ++y)
                for (int x = 0; x < place.width(); ++x) shown += place.pixel(x, y) == beneath;
            EXPECT_EQ(shown, 12 * 200) << "the shadow was frozen";
        }
        // Whatever is still pending fires before the next row's windows exist.
        QTest::qWait(150);
    }
    XCloseDisplay(manager);
}

// The names in a window's _NET_WM_WINDOW_TYPE, as another client reads them; empty
// when it has none.
std::vector<std::string> kindOf(WId window) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return {"(no display)"};
    std::vector<std::string> names;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, static_cast<Window>(window),
                           XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 32, False, XA_ATOM,
                           &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, reinterpret_cast<const Atom*>(data)[i]);
            names.emplace_back(name != nullptr ? name : "?");
            if (name != nullptr) XFree(name);
        }
        XFree(data);
    }
    XCloseDisplay(d);
    return names;
}

// A window going for a picture becomes a utility window, which GNOME's manager
// takes away without an animation, only where a compositing manager runs (here this
// test holds the manager's selection), and gets back exactly the kind it had,
// also none at all.
TEST(X11Settle, AWindowGoesAsAUtilityWindowAndGetsItsOwnKindBack) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on X11";
    Display* manager = XOpenDisplay(nullptr);
    ASSERT_NE(manager, nullptr);
    const Window selectionOwner =
        XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
    const Atom cm = XInternAtom(manager, "_NET_WM_CM_S0", False);
    struct Row {
        const char* name;
        bool compositing;
        bool ownKind;  // Qt's type for the window, or none
    };
    const Row rows[] = {
        {"under a compositing manager", true, true},
        {"a window without a kind of its own", true, false},
        {"without a compositing manager", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        XSetSelectionOwner(manager, cm, r.compositing ? selectionOwner : None, CurrentTime);
        XSync(manager, False);
        Filled w(QColor(255, 0, 255), QRect(0, 0, 50, 200));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        if (!r.ownKind) {
            XDeleteProperty(manager, static_cast<Window>(w.winId()),
                            XInternAtom(manager, "_NET_WM_WINDOW_TYPE", False));
            XSync(manager, False);
        }
        const std::vector<std::string> own = kindOf(w.winId());
        ASSERT_EQ(own.empty(), !r.ownKind);

        LinuxPlatform platform;
        platform.windowGoingAtOnce(w.winId());
        w.hide();
        QCoreApplication::processEvents();
        if (r.compositing) {
            EXPECT_EQ(kindOf(w.winId()), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
        } else {
            EXPECT_EQ(kindOf(w.winId()), own);
        }
        // Going again before it came back changes nothing more.
        platform.windowGoingAtOnce(w.winId());
        platform.windowBack(w.winId());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(kindOf(w.winId()), own);
        // Back once only: a second call leaves the kind as it is.
        platform.windowBack(w.winId());
        QCoreApplication::processEvents();
        EXPECT_EQ(kindOf(w.winId()), own);
    }
    XDestroyWindow(manager, selectionOwner);
    XCloseDisplay(manager);
}

// The place a window covers on the screen, as the wait watches it: its rectangle
// (no window manager frames it here), clipped to the screen; nothing for a window
// that is not shown or does not exist.
TEST(X11Grab, APlaceIsTheWindowsRectangleClippedToTheScreen) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on X11";
    X11ScreenGrabber grabber;
    const ScreenSize root = grabber.rootSize();
    ASSERT_GT(root.width, 200);
    struct Row {
        const char* name;
        QRect geometry;
        RootArea want;
    };
    const Row rows[] = {
        {"on the screen", QRect(10, 20, 50, 200), {10, 20, 50, 200}},
        {"past the left edge", QRect(-30, 5, 50, 200), {0, 5, 20, 200}},
        {"past the bottom-right corner",
         QRect(root.width - 20, root.height - 80, 50, 200),
         {root.width - 20, root.height - 80, 20, 80}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Filled w(QColor(255, 0, 255), r.geometry);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<RootArea> a = grabber.placeOf(w.winId());
                return a && a->x == r.want.x && a->y == r.want.y;
            },
            2000));
        const std::optional<RootArea> a = grabber.placeOf(w.winId());
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->x, r.want.x);
        EXPECT_EQ(a->y, r.want.y);
        EXPECT_EQ(a->width, r.want.width);
        EXPECT_EQ(a->height, r.want.height);
        w.hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grabber.placeOf(w.winId()); }, 2000))
            << "a hidden window has no place on the screen";
    }
    EXPECT_FALSE(grabber.placeOf(0));
    // An id no client has: the X error is caught, the answer is nothing.
    EXPECT_FALSE(grabber.placeOf(0x7ffffff0ul));
}

TEST(X11Pointer, LeftButtonIsTheServersButtonState) {
    LinuxPlatform platform;
    EXPECT_FALSE(platform.leftButtonDown());
    // xdotool presses the button from another process and this test runs no Qt event loop, so the
    // state has to come from the server. The exit status is asserted because the checks after it
    // mean nothing if the press never happened.
    ASSERT_EQ(std::system("xdotool mousemove 300 300 mousedown 1"), 0);
    EXPECT_TRUE(platform.leftButtonDown());
    // Swaps the left button for the right one, to show that another button held down does not
    // count as the left.
    ASSERT_EQ(std::system("xdotool mouseup 1 mousedown 3"), 0);
    EXPECT_FALSE(platform.leftButtonDown());
    // Leaves no button held on the server for whatever runs next.
    ASSERT_EQ(std::system("xdotool mouseup 3"), 0);
    EXPECT_FALSE(platform.leftButtonDown());
}

}  // namespace
}  // namespace platform

// A main of its own is needed because the widgets and the Qt grab require a QApplication that
// outlives the tests. GoogleTest goes first and removes its own flags from argv before Qt reads
// the rest.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
