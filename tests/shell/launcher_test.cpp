#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "imaging/error_texts.h"
#include "overlay/tform25.h"
#include "platform/grab_failures.h"
#include "platform/sounds.h"
#include "shell/tform1.h"
#include "support/fake_platform.h"
#include "support/modal.h"

namespace {

using testing_support::FakePlatform;

struct Launcher {
    FakePlatform fake{QGuiApplication::primaryScreen()->geometry().width(),
                      QGuiApplication::primaryScreen()->geometry().height()};
    shell::TForm1 form1{fake};
    overlay::TForm25 form25{fake, &form1};

    Launcher() {
        form1.setOverlay(&form25);
        form1.show();
        // Positions are only reported reliably once the window is on the screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form1));
    }
    void leftClick(vcl::SpeedButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void rightPress(vcl::SpeedButton* b) { QTest::mouseClick(b, Qt::RightButton); }
};

TEST(Launcher, StartsWithTheLayoutOfTheStrip) {
    Launcher l;
    EXPECT_EQ(l.form1.pos(), QPoint(0, 0));
    EXPECT_EQ(l.form1.size(), QSize(50, 200));
    EXPECT_FALSE(l.form1.Timer1.enabled());
    EXPECT_EQ(l.form1.Timer1.interval(), 1000u);
    struct Row {
        vcl::SpeedButton* button;
        int top;
        const char* hint;
    };
    for (const Row& r :
         {Row{l.form1.SpeedButton8, 0, "線画モード"}, Row{l.form1.SpeedButton2, 50, "5秒後に線画"},
          Row{l.form1.SpeedButton1, 100, "10秒後に線画"},
          Row{l.form1.SpeedButton3, 150, "15秒後に線画"}}) {
        EXPECT_EQ(r.button->geometry(), QRect(0, r.top, 50, 50)) << r.hint;
        EXPECT_EQ(r.button->toolTip(), QString::fromUtf8(r.hint));
        EXPECT_FALSE(r.button->autoRaise()) << "start buttons are raised";
        EXPECT_FALSE(r.button->icon().pixmap(32, 32).isNull()) << r.hint;
    }
    EXPECT_TRUE(l.form1.KIJUNDIR.endsWith(QLatin1Char('/')));
}

// The countdown: same length keeps running, another length restarts, a right
// press on a delayed button beeps and cancels whatever armed it.
TEST(Launcher, CountdownFollowsTheClicks) {
    enum Act { L100, L5, L10, L15, R5, R10, R15, R100 };
    struct Row {
        const char* name;
        std::vector<Act> acts;
        bool enabled;
        std::uint32_t interval;
        int starts;
        int chimes;
        int okBeeps;
    };
    const std::vector<Row> rows = {
        {"100 ms start", {L100}, true, 100, 1, 0, 0},
        {"5 s start chimes", {L5}, true, 5000, 1, 1, 0},
        {"same button twice keeps the first countdown", {L5, L5}, true, 5000, 1, 2, 0},
        {"another length restarts", {L5, L10}, true, 10000, 2, 2, 0},
        {"15 s after 100 ms restarts", {L100, L15}, true, 15000, 2, 1, 0},
        {"right press on idle only beeps", {R10}, false, 1000, 0, 0, 1},
        {"right press cancels the 100 ms start", {L100, R15}, false, 100, 1, 0, 1},
        {"right press on another delayed button cancels", {L5, R10}, false, 5000, 1, 1, 1},
        {"after a cancel the same button starts afresh", {L5, R5, L5}, true, 5000, 2, 2, 1},
        {"right press on the 100 ms button does nothing", {L5, R100}, true, 5000, 1, 1, 0},
    };
    for (const Row& row : rows) {
        Launcher l;
        for (Act a : row.acts) {
            switch (a) {
                case L100:
                    l.leftClick(l.form1.SpeedButton8);
                    break;
                case L5:
                    l.leftClick(l.form1.SpeedButton2);
                    break;
                case L10:
                    l.leftClick(l.form1.SpeedButton1);
                    break;
                case L15:
                    l.leftClick(l.form1.SpeedButton3);
                    break;
                case R5:
                    l.rightPress(l.form1.SpeedButton2);
                    break;
                case R10:
                    l.rightPress(l.form1.SpeedButton1);
                    break;
                case R15:
                    l.rightPress(l.form1.SpeedButton3);
                    break;
                case R100:
                    l.rightPress(l.form1.SpeedButton8);
                    break;
            }
        }
        EXPECT_EQ(l.form1.Timer1.enabled(), row.enabled) << row.name;
        EXPECT_EQ(l.form1.Timer1.interval(), row.interval) << row.name;
        EXPECT_EQ(l.form1.Timer1.starts(), row.starts) << row.name;
        EXPECT_EQ(l.fake.count("sound:" + platform::chimePath()), row.chimes) << row.name;
        EXPECT_EQ(l.fake.count("beep:ok"), row.okBeeps) << row.name;
        EXPECT_EQ(l.fake.count("grab"), 0) << row.name;
        l.form1.Timer1.setEnabled(false);
    }
}

TEST(Launcher, TheCountdownRunsBeforeTheChimeStarts) {
    Launcher l;
    bool enabledDuringChime = false;
    std::uint32_t intervalDuringChime = 0;
    l.fake.onSound = [&] {
        enabledDuringChime = l.form1.Timer1.enabled();
        intervalDuringChime = l.form1.Timer1.interval();
    };
    l.leftClick(l.form1.SpeedButton3);
    EXPECT_TRUE(enabledDuringChime);
    EXPECT_EQ(intervalDuringChime, 15000u);
    l.form1.Timer1.setEnabled(false);
}

TEST(Launcher, AFailingSoundServiceBeepsInsteadAndTheCountdownGoesOn) {
    Launcher l;
    l.fake.soundThrows = true;
    l.leftClick(l.form1.SpeedButton2);
    EXPECT_EQ(l.fake.log, std::vector<std::string>{"beep:ok"});
    EXPECT_TRUE(l.form1.Timer1.enabled());
    EXPECT_TRUE(l.fake.errors.empty());
    l.form1.Timer1.setEnabled(false);
}

// A start: beep, save the left edge, step off the screen, grab once into the
// drawing layer and copy that into the snapshot layer, show the overlay; 戻る
// brings the launcher back.
TEST(Launcher, TimerStartsADrawingInOrder) {
    Launcher l;
    l.form1.move(7, 0);
    std::vector<int> launcherLeftAtGrab;
    std::vector<bool> launcherShownAtGrab;
    std::vector<qreal> launcherOpacityAtGrab;
    int grabs = 0;
    l.fake.onGrab = [&] {
        launcherLeftAtGrab.push_back(l.form1.pos().x());
        launcherShownAtGrab.push_back(l.form1.isVisible());
        launcherOpacityAtGrab.push_back(l.form1.windowOpacity());
        // The screen changes at every grab, so each layer shows which grab it got.
        l.fake.screen.setPixel(
            0, 0, imaging::toPixel(++grabs == 1 ? imaging::clYellow : imaging::clBlue));
    };

    bool inspected = false;
    int leftRightAfterBack = 0;
    bool shownRightAfterBack = false;
    auto inspect = [&] {
        inspected = true;
        EXPECT_FALSE(l.form1.Timer1.enabled());
        EXPECT_EQ(l.form1.Tag, 7);
        // Still off the screen. (Not compared with kHiddenLeft here: Qt's offscreen
        // platform drops its 2 px frame from a hidden window whenever a late geometry
        // event arrives; the left edge at the grab is compared below.)
        EXPECT_LT(l.form1.geometry().right(), 0) << l.form1.geometry().x();
        // Hidden too: a window manager may keep a framed window on the screen.
        EXPECT_FALSE(l.form1.isVisible());
        EXPECT_EQ(l.form1.windowOpacity(), 0.0);
        EXPECT_EQ(l.form25.Image2->picture(), l.fake.screen);
        const imaging::Raster& drawing = l.form25.Image1->picture();
        ASSERT_EQ(drawing.width(), l.fake.screen.width());
        ASSERT_EQ(drawing.height(), l.fake.screen.height());
        EXPECT_EQ(drawing.pixel(0, 0), imaging::toPixel(imaging::clYellow)) << "the first grab";
        EXPECT_EQ(l.form25.Image2->picture().pixel(0, 0), imaging::toPixel(imaging::clYellow))
            << "the snapshot comes from the same grab";
        EXPECT_EQ(drawing.pixel(drawing.width() / 2, drawing.height() / 2),
                  l.fake.screen.pixel(drawing.width() / 2, drawing.height() / 2));
        // The launcher is shut out while the overlay is up.
        EXPECT_EQ(QApplication::activeModalWidget(), &l.form25);
    };
    testing_support::whenShown(&l.form25, [&] {
        inspect();
        l.form25.SpeedButton1->click();  // 戻る: the launcher is back before the overlay closes
        leftRightAfterBack = l.form1.pos().x();
        shownRightAfterBack = l.form1.isVisible();
    });
    l.leftClick(l.form1.SpeedButton8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspected && !l.form25.isVisible(); }, 5000));

    EXPECT_EQ(l.fake.log, (std::vector<std::string>{"beep:info", "settle", "grab"}));
    // The wait before the grab watches the launcher's own window.
    EXPECT_EQ(l.fake.leavingWindows, std::vector<WId>{l.form1.winId()});
    // The desktop is asked to take it away at once only once it is see-through and
    // while it is still shown (the hiding is what a manager animates), and it gets
    // its own kind back before it is shown again.
    ASSERT_EQ(l.fake.kindChanges.size(), 2u);
    const FakePlatform::KindChange& going = l.fake.kindChanges[0];
    const FakePlatform::KindChange& back = l.fake.kindChanges[1];
    EXPECT_EQ(going.window, l.form1.winId());
    EXPECT_TRUE(going.atOnce);
    EXPECT_TRUE(going.visible);
    EXPECT_EQ(going.opacity, 0.0);
    EXPECT_EQ(back.window, l.form1.winId());
    EXPECT_FALSE(back.atOnce);
    EXPECT_FALSE(back.visible) << "its kind is back before it is mapped";
    EXPECT_EQ(launcherLeftAtGrab, (std::vector<int>{-55}));
    EXPECT_EQ(launcherShownAtGrab, std::vector<bool>(launcherLeftAtGrab.size(), false));
    // See-through as it went, so that a manager's closing animation shows nothing.
    EXPECT_EQ(launcherOpacityAtGrab, std::vector<qreal>(launcherLeftAtGrab.size(), 0.0));
    EXPECT_EQ(leftRightAfterBack, 7);
    EXPECT_TRUE(shownRightAfterBack) << "back on the screen before the overlay closes";
    EXPECT_EQ(l.form1.pos(), QPoint(7, 0));
    EXPECT_TRUE(l.form1.isVisible());
    EXPECT_EQ(l.form1.windowOpacity(), 1.0) << "back whole, not see-through";
    EXPECT_FALSE(l.form1.Timer1.enabled());
    // Opaque again (it went transparent before it hid), and the active window, as
    // the owner of the modal overlay that closed.
    EXPECT_EQ(l.form1.windowOpacity(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.form1.isActiveWindow(); }, 2000));
}

// Closing the overlay any other way than 戻る (a window manager's close) leaves
// the launcher off the screen (hidden) while the overlay closes; it then comes
// back, since off the screen it could never be used again.
TEST(Launcher, ComesBackAfterAnyCloseOfTheOverlay) {
    Launcher l;
    bool shownWhileClosing = true;
    testing_support::whenShown(&l.form25, [&] {
        l.form25.close();
        shownWhileClosing = l.form1.isVisible();
    });
    l.form1.Timer1Timer();
    EXPECT_FALSE(shownWhileClosing);
    EXPECT_FALSE(l.form25.isVisible());
    EXPECT_EQ(l.form1.pos(), QPoint(0, 0));
    EXPECT_TRUE(l.form1.isVisible());
    EXPECT_EQ(l.form1.windowOpacity(), 1.0);
}

// An error on the way to the overlay (here: a screen too large for a raster) is
// reported as any error is, and the launcher does not stay off the screen.
TEST(Launcher, AnErrorDuringTheFreezeBringsTheLauncherBack) {
    struct Huge : FakePlatform {
        using FakePlatform::FakePlatform;
        platform::ScreenSize screenSize() override { return {1 << 20, 1 << 20}; }
    };
    Huge huge;
    shell::TForm1 form1(huge);
    overlay::TForm25 form25(huge, &form1);
    form1.setOverlay(&form25);
    form1.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form1));
    EXPECT_THROW(form1.Timer1Timer(), imaging::Error);
    EXPECT_EQ(form1.pos(), QPoint(0, 0));
    EXPECT_TRUE(form1.isVisible());
    EXPECT_FALSE(form25.isVisible());
}

// A grab that fails (no portal, a refusal, a picture of the wrong size, an X error:
// the platform's text says which) opens no overlay: the launcher is back at its
// place before the text is reported, and the next start works as ever.
TEST(Launcher, AFailedGrabIsReportedAndTheLauncherComesBack) {
    for (const QString& failure :
         {platform::grab_failures::noPortal(), platform::grab_failures::refused(),
          platform::grab_failures::wrongSize(800, 600, 1920, 1080),
          platform::grab_failures::xError(8)}) {
        SCOPED_TRACE(failure.toStdString());
        Launcher l;
        l.form1.move(7, 0);
        l.fake.grabFailure = failure;
        QPoint launcherAtReport;
        l.fake.onError = [&] { launcherAtReport = l.form1.pos(); };
        bool shown = false;
        testing_support::whenShown(&l.form25, [&] {
            shown = true;
            l.form25.SpeedButton1->click();
        });
        l.form1.Timer1Timer();
        EXPECT_FALSE(shown);
        EXPECT_FALSE(l.form25.isVisible());
        EXPECT_EQ(l.fake.errors, std::vector<QString>{failure});
        EXPECT_EQ(launcherAtReport, QPoint(7, 0));
        EXPECT_EQ(l.form1.pos(), QPoint(7, 0));
        EXPECT_EQ(l.fake.log, (std::vector<std::string>{"beep:info", "settle", "grab"}));

        // The program goes on: the next start freezes the screen.
        l.fake.grabFailure.clear();
        l.leftClick(l.form1.SpeedButton8);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown && !l.form25.isVisible(); }, 5000));
        EXPECT_EQ(l.fake.errors.size(), 1u);
        EXPECT_EQ(l.form1.pos(), QPoint(7, 0));
    }
}

// Where the desktop places windows as it likes, the strip places itself past the
// window manager; elsewhere it is an ordinary framed window.
TEST(Launcher, StepsPastTheWindowManagerOnlyWhereTheDesktopPlacesWindows) {
    for (const bool placesWindows : {false, true}) {
        FakePlatform fake;
        fake.placesWindows = placesWindows;
        shell::TForm1 form1(fake);
        EXPECT_EQ(form1.windowFlags().testFlag(Qt::X11BypassWindowManagerHint), placesWindows);
    }
}

// Without a title bar the strip has no close box: a right press on the pencil
// offers 閉じる, which closes the launcher (and so ends the program); Escape leaves
// it open. With a title bar a right press on the pencil opens nothing, and during a
// countdown a right press on the pencil still changes nothing of it.
TEST(Launcher, WithoutATitleBarTheRightPressOnThePencilOffersToClose) {
    struct Case {
        const char* what;
        bool placesWindows;
        bool choose;    // 閉じる chosen, else Escape
        bool counting;  // a countdown runs during the press
        bool closes;
    };
    for (const Case& c : {Case{"framed", false, true, false, false},
                          Case{"frameless, Escape", true, false, false, false},
                          Case{"frameless, 閉じる", true, true, false, true},
                          Case{"frameless, 閉じる during a countdown", true, true, true, true}}) {
        FakePlatform fake;
        fake.placesWindows = c.placesWindows;
        shell::TForm1 form1(fake);
        form1.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form1)) << c.what;
        EXPECT_EQ(form1.CloseMenu != nullptr, c.placesWindows) << c.what;
        if (c.counting) form1.SpeedButton2Click();
        bool menuSeen = false;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            menuSeen = true;
            EXPECT_EQ(menu, form1.CloseMenu) << c.what;
            ASSERT_EQ(menu->actions().size(), 1) << c.what;
            EXPECT_EQ(menu->actions().front()->text(), QString::fromUtf8("閉じる")) << c.what;
            if (!c.choose) {
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            menu->setActiveAction(form1.CloseItem);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mouseClick(form1.SpeedButton8, Qt::RightButton, {}, QPoint(25, 25));
        QTest::qWait(100);
        EXPECT_EQ(menuSeen, c.placesWindows) << c.what;
        EXPECT_EQ(form1.isVisible(), !c.closes) << c.what;
        EXPECT_EQ(form1.Timer1.enabled(), c.counting) << c.what << ": the countdown is untouched";
        form1.Timer1.setEnabled(false);
    }
}

// The four buttons cover the panel entirely: its colour shows nowhere, whether
// the pointer rests on a button or presses it.
TEST(Launcher, TheButtonsCoverThePanel) {
    Launcher l;
    const QColor panel = l.form1.Panel2->palette().color(QPalette::Window);
    auto panelPixels = [&] {
        const QImage img = l.form1.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(img.size(), QSize(50, 200));
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == panel ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(panelPixels(), 0);
    QTest::mouseMove(l.form1.SpeedButton1, QPoint(25, 25));
    EXPECT_EQ(panelPixels(), 0) << "pointer over a button";
    QTest::mousePress(l.form1.SpeedButton1, Qt::RightButton, {}, QPoint(25, 25));
    QTest::mousePress(l.form1.SpeedButton3, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(panelPixels(), 0) << "a button held down";
    QTest::mouseRelease(l.form1.SpeedButton3, Qt::LeftButton, {}, QPoint(25, 25));
    l.form1.Timer1.setEnabled(false);
}

}  // namespace
