// The platform layer where Qt has no X server (the offscreen platform): the grab
// through Qt, the button state through Qt, the error report, and the sounds, which
// find no sound device on a test machine.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/linux_platform.h"
#include "platform/sound_player.h"
#include "platform/sounds.h"
#include "platform/x11/x11_grab.h"
#include "support/raster_assertions.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using imaging::Raster;
using imaging::TRGBStr;

// A frameless window over the whole primary screen showing a random picture one
// image pixel per device pixel, whatever the scaling.
class PictureWindow : public QWidget {
  public:
    PictureWindow() {
        setWindowFlags(Qt::FramelessWindowHint);
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen->devicePixelRatio();
        // Screen geometry is in logical units, so it is scaled to device pixels: 800 wide at a
        // ratio of 1.5 gives 1200. Rounding absorbs the error of the floating-point product.
        const QSize device(qRound(screen->geometry().width() * ratio),
                           qRound(screen->geometry().height() * ratio));
        picture = QImage(device, QImage::Format_RGB32);
        // The fixed seed gives the same noise in every run, and noise makes a grab that is shifted
        // by even one pixel differ from the picture.
        std::mt19937 random(11);
        for (int y = 0; y < device.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < device.width(); ++x) line[x] = 0xFF000000u | (random() & 0xFFFFFF);
        }
        // With the ratio set, the painter draws the image at its size divided by the ratio, so one
        // image pixel lands on one device pixel. Without it the picture would come out too large
        // on a scaled screen.
        picture.setDevicePixelRatio(ratio);
        setGeometry(screen->geometry());
    }

    // The expected grab of width x height at (left, top): the picture, black outside.
    Raster expected(int left, int top, int width, int height) const {
        Raster r(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QPoint p(left + x, top + y);
                // A skipped pixel keeps the value it has in a new Raster. With left = -7, columns
                // 0 to 6 are skipped and column 7 shows the picture's column 0.
                if (!picture.rect().contains(p)) continue;
                const QRgb c = picture.pixel(p);
                r.setPixel(x, y,
                           TRGBStr{static_cast<std::uint8_t>(qBlue(c)),
                                   static_cast<std::uint8_t>(qGreen(c)),
                                   static_cast<std::uint8_t>(qRed(c))});
            }
        return r;
    }

    QImage picture;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture);
    }
};

using testing_support::samePixels;

TEST(OffscreenPlatform, GrabGivesTheScreensDevicePixelsAndBlackOutside) {
    PictureWindow window;
    window.show();
    // The picture is on the screen only once the window is exposed, so the grabs must wait for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    LinuxPlatform platform;
    const ScreenSize size = platform.screenSize();
    ASSERT_EQ(size.width, window.picture.width());
    ASSERT_EQ(size.height, window.picture.height());
    const int w = size.width, h = size.height;
    // The whole screen, two rectangles inside it, one past the bottom right corner (only its first
    // 10 columns and 5 rows hold picture), one over the top left corner, one wholly outside, and
    // the screen with a border of one pixel.
    const struct {
        int left, top, width, height;
    } rects[] = {
        {0, 0, w, h},     {1, 2, 3, 1},           {5, 7, 17, 9},          {w - 10, h - 5, 31, 21},
        {-7, -3, 29, 11}, {-3000, -3000, 10, 10}, {-1, -1, w + 2, h + 2},
    };
    for (const auto& r : rects) {
        Raster got(r.width, r.height);
        // A fill that is not black exposes pixels the grab leaves untouched; otherwise they would
        // pass for the black outside the screen.
        got.fill(TRGBStr{1, 2, 3});
        ASSERT_TRUE(platform.grabScreen(r.left, r.top, got));
        EXPECT_TRUE(samePixels(got, window.expected(r.left, r.top, r.width, r.height)))
            << "rectangle " << r.left << ", " << r.top << ", " << r.width << " x " << r.height;
    }
}

TEST(OffscreenPlatform, LeftButtonFollowsQtsButtonState) {
    QWidget window;
    window.setGeometry(10, 10, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    LinuxPlatform platform;
    EXPECT_FALSE(platform.leftButtonDown());
    // Sent to the QWindow, not the widget, so the event takes the path of real window system
    // input, on which Qt updates its button state.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(platform.leftButtonDown());
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(platform.leftButtonDown());
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_FALSE(platform.leftButtonDown());
    // Qt's button state belongs to the whole application, so the button is released again for the
    // tests that follow.
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, QPoint(20, 20));
}

TEST(OffscreenPlatform, ErrorReportIsAModalCriticalBoxThatReturnsWhenClosed) {
    LinuxPlatform platform;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    int polls = 0;
    QTimer poll;
    // reportError returns only when the box is closed, so the box has to be read and closed from a
    // timer that runs in the box's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The first 499 ticks without a box just wait; the 500th, after about 5 seconds at 10 ms a
        // tick, goes on to give up.
        if (!box && ++polls < 500) return;
        poll.stop();
        if (!box) {  // never shown: close whatever came up so the test ends
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w)) b->reject();
            return;
        }
        // The values are copied while the box is still open, because the click on Ok below ends
        // it.
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    platform.reportError(QStringLiteral("画像が大きすぎるため作成できません。"));
    EXPECT_EQ(title, QStringLiteral("エラー"));
    EXPECT_EQ(text, QStringLiteral("画像が大きすぎるため作成できません。"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(modal);
}

// A test machine has no sound device: every sound fails at once. Whatever fails, a
// call neither throws nor holds the program for long.
TEST(OffscreenPlatform, SoundsNeverThrowNorHang) {
    constexpr auto kBound = 5s;
    LinuxPlatform platform;
    // The chime, a path that does not exist, an empty path, and a file that is there but holds no
    // sound.
    const std::string files[] = {chimePath(), "/nonexistent/screenchalk/missing.wav", "",
                                 "/etc/hostname"};
    for (const std::string& file : files) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(platform.playSoundFile(file)) << file;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << file;
    }
    // Ok comes twice, so a beep repeated after a different one is covered too.
    for (Beep beep : {Beep::Ok, Beep::IconInformation, Beep::Ok}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(platform.messageBeep(beep));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    }
}

TEST(SoundPlayer, AMissingFileReportsAnErrorSoTheDefaultSoundStandsIn) {
    SoundPlayer player;
    EXPECT_NE(player.playFile("/nonexistent/screenchalk/missing.wav", 5s), 0);
}

TEST(PlayWaiter, OnlyTheFirstReportCountsAndAReportFromAnotherThreadWakesTheWait) {
    PlayWaiter silent;
    // With no report the wait runs out and gives an empty optional, which keeps "nothing heard"
    // apart from a reported 0.
    EXPECT_FALSE(silent.waitFor(1ms).has_value());

    PlayWaiter twice;
    twice.finish(0);
    twice.finish(-10);  // the service reporting again as it shuts down
    EXPECT_EQ(twice.waitFor(0ms), 0);

    PlayWaiter later;
    std::thread reporter([&] {
        std::this_thread::sleep_for(20ms);
        later.finish(-9);
    });
    // 60 seconds is only the upper limit: the report after about 20 ms ends the wait. The thread
    // uses `later` by reference, so it is joined before `later` goes out of scope.
    EXPECT_EQ(later.waitFor(60s), -9);
    reporter.join();
}

TEST(X11ScreenGrabber, AnUnreachableServerGivesFailuresNotCrashes) {
    X11ScreenGrabber grabber(":4097");
    EXPECT_FALSE(grabber.connected());
    Raster r(4, 4);
    EXPECT_FALSE(grabber.grab(0, 0, r));
    // No value means the state is unknown, which differs from a false for "not pressed".
    EXPECT_FALSE(grabber.leftButtonDown().has_value());
    EXPECT_EQ(grabber.rootSize().width, 0);
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it must be set before that. A
    // value given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
