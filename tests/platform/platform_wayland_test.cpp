// The platform layer on a Wayland desktop (run under scripts/with-wayland): the
// windows stay on XWayland, the screen comes through the screenshot portal pixel
// for pixel, and XWayland's empty root, which refuses plain reads with an X error,
// does not end the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/linux_platform.h"
#include "platform/session.h"
#include "platform/x11/x11_grab.h"
#include "vcl/application.h"

namespace platform {
namespace {

using imaging::Raster;
using imaging::TRGBStr;

// The bar's clock changes by itself: pixels there are not compared.
bool inClock(int x, int y, int width) {
    return y < 40 && x >= width - 300;
}

// The output's pixels now, read by the compositor's own screenshot tool.
QImage grimShot() {
    const QString file = QStringLiteral("/tmp/platform-wayland-test.png");
    if (std::system(("grim " + file.toStdString()).c_str()) != 0) return {};
    QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

// A busy picture as the desktop's background, so that any shift shows.
void showPattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF));
    const QString file = QStringLiteral("/tmp/platform-wayland-pattern.png");
    ASSERT_TRUE(image.save(file));
    ASSERT_EQ(
        std::system(("swaymsg -q output HEADLESS-1 bg " + file.toStdString() + " fill").c_str()),
        0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return grimShot().pixel(333, 444) == image.pixel(333, 444); }, 5000));
}

TRGBStr pixelOf(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return TRGBStr{static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                   static_cast<std::uint8_t>(qRed(c))};
}

TEST(WaylandPlatform, TheWindowsStayOnXWayland) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LinuxPlatform platform;
    EXPECT_TRUE(platform.placesWindowsItself());
}

// The grab through the portal equals the compositor's own picture of the output,
// also for a rectangle that starts inside the screen and one that reaches past it.
TEST(WaylandPlatform, TheGrabIsTheDesktopPixelForPixel) {
    LinuxPlatform platform;
    const ScreenSize screen = platform.screenSize();
    ASSERT_EQ(screen.width, 1920);
    ASSERT_EQ(screen.height, 1080);
    showPattern(QSize(screen.width, screen.height));
    // One of our own windows on it, which the grab shows like any other.
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(250, 20, 130));
    window.setPalette(palette);
    window.setGeometry(700, 300, 120, 90);
    window.show();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return grimShot().pixel(750, 350) == qRgb(250, 20, 130); }, 5000));

    const QImage reference = grimShot();
    ASSERT_EQ(reference.size(), QSize(screen.width, screen.height));
    struct Rect {
        int left, top, width, height;
    };
    for (const Rect r : {Rect{0, 0, screen.width, screen.height}, Rect{650, 280, 333, 127},
                         Rect{-20, 1000, 100, 100}}) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top));
        Raster got(r.width, r.height);
        got.fill(TRGBStr{1, 2, 3});
        const GrabResult result = platform.grabScreen(r.left, r.top, got);
        ASSERT_TRUE(result.ok()) << result.failure.toStdString();
        int differences = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const int sx = r.left + x, sy = r.top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height;
                if (inside && inClock(sx, sy, screen.width)) continue;
                const TRGBStr want = inside ? pixelOf(reference, sx, sy) : TRGBStr{};
                if (!(got.pixel(x, y) == want) && differences++ == 0)
                    ADD_FAILURE() << "first difference at (" << sx << ", " << sy << ")";
            }
        EXPECT_EQ(differences, 0);
    }
}

// XWayland's root window holds no picture: a plain read is refused with BadMatch
// (which Xlib's default handler would turn into the end of the program) and a
// shared-memory read gives black. Both leave the program running and the portal
// grab working.
TEST(WaylandPlatform, XErrorsOfTheEmptyRootDoNotEndTheProgram) {
    X11ScreenGrabber grabber;
    ASSERT_TRUE(grabber.connected());
    Raster plain(200, 100);
    EXPECT_FALSE(grabber.grab(10, 10, plain, X11ScreenGrabber::Method::GetImage));
    EXPECT_EQ(grabber.lastError(), 8) << "BadMatch";
    Raster shared(200, 100);
    shared.fill(TRGBStr{9, 9, 9});
    if (grabber.grab(10, 10, shared, X11ScreenGrabber::Method::SharedMemory)) {
        Raster black(200, 100);
        EXPECT_EQ(shared, black);
    }
    LinuxPlatform platform;
    Raster after(50, 50);
    EXPECT_TRUE(platform.grabScreen(0, 500, after).ok());
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the program does: Qt on XWayland.
    platform::chooseQtPlatform();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
