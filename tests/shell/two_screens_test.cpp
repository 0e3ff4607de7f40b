// A laptop and a projector: two screens at different scales, run once with the
// projector right of the laptop (the laptop at 2x) and once left of it and higher up
// (the projector at 2x). A drawing happens on the screen that holds the launcher's
// centre, in that screen's own device pixels, and the launcher waits off every
// screen meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/tform14.h"
#include "overlay/tform25.h"
#include "platform/screens.h"
#include "shell/tform1.h"
#include "support/fake_platform.h"
#include "support/modal.h"
#include "support/offscreen_screens.h"
#include "vcl/application.h"
#include "vcl/pixels.h"

namespace {

using testing_support::FakePlatform;

QSize devicePixels(const QScreen* s) {
    return vcl::toDevice(s->geometry().size(), s->devicePixelRatio());
}

QScreen* otherScreen() {
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) return s;
    return nullptr;
}

// A part of a raster, as a copy.
imaging::Raster part(const imaging::Raster& r, QRect area) {
    imaging::Raster out(area.width(), area.height());
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            out.setPixel(x, y, r.pixel(area.x() + x, area.y() + y));
    return out;
}

// A raster pixel as a shot of the window shows it.
QRgb rgbOf(imaging::TRGBStr p) {
    return qRgb(p.R, p.G, p.B);
}

// A pointer event on a picture at its device pixel `at`, as the window system
// delivers it.
void send(vcl::Image* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held) {
    const QPointF local = w->unitsAt(at);
    QMouseEvent e(type, local, w->mapTo(w->window(), local), w->mapToGlobal(local), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void drag(vcl::Image* w, QPoint from, QPoint to) {
    send(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Whether a rectangle (units) overlaps any screen.
bool onAnyScreen(const QRect& r) {
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(r)) return true;
    return false;
}

// The program's three windows over a fake desktop whose screens have pixels of
// their own (the projector's another pattern than the laptop's).
struct Desk {
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* other = otherScreen();
    FakePlatform fake{devicePixels(primary).width(), devicePixels(primary).height()};
    shell::TForm1 form1{fake};
    overlay::TForm25 form25{fake, &form1};
    capture::TForm14 form14{fake, &form1};

    Desk() {
        app()->setPlatform(&fake);
        if (other != nullptr) {
            imaging::Raster pixels(devicePixels(other).width(), devicePixels(other).height());
            testing_support::paintPattern(pixels, 101);
            fake.otherScreens[other->name()] = std::move(pixels);
        }
        form1.setOverlay(&form25);
        form25.setSaveRegionWindow(&form14);
    }
    ~Desk() { app()->setPlatform(nullptr); }
    static vcl::Application* app() { return static_cast<vcl::Application*>(qApp); }

    vcl::SpeedButton* button8 = form1.SpeedButton8;
    vcl::SpeedButton* button2 = form1.SpeedButton2;
    vcl::SpeedButton* button1 = form1.SpeedButton1;
    vcl::SpeedButton* button3 = form1.SpeedButton3;

    const imaging::Raster& pixelsOf(const QScreen* s) {
        return s == primary ? fake.screen : fake.otherScreens.at(s->name());
    }
    // The launcher shown with its top-left corner this far into the screen.
    void showLauncherOn(const QScreen* s, QPoint into) {
        form1.move(s->geometry().topLeft() + into);
        form1.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form1));
    }
};

TEST(TwoScreens, TheDesktopHasTwoScreensAtDifferentScales) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_NE(otherScreen(), nullptr);
    EXPECT_NE(QGuiApplication::primaryScreen()->devicePixelRatio(),
              otherScreen()->devicePixelRatio());
}

// Where the launcher's centre lies decides the screen: on either screen, partly
// over the edge between them, and off both (then the primary screen).
TEST(TwoScreens, TheLaunchersCentreChoosesTheScreen) {
    Desk d;
    ASSERT_NE(d.other, nullptr);
    const QRect p = d.primary->geometry();
    const QRect o = d.other->geometry();
    // Where the launcher's centre is put, and the screen that must be chosen.
    struct Row {
        const char* what;
        QPoint centre;
        QString screen;
    };
    const bool otherRight = o.left() >= p.right();
    const int edge = otherRight ? o.left() : p.left();  // where the two screens meet
    const Row rows[] = {
        {"primary's corner", p.topLeft(), d.primary->name()},
        {"other's corner", o.topLeft(), d.other->name()},
        {"other's far corner", o.bottomRight(), d.other->name()},
        {"on the edge's right", QPoint(edge, 100),
         otherRight ? d.other->name() : d.primary->name()},
        {"on the edge's left", QPoint(edge - 1, 100),
         otherRight ? d.primary->name() : d.other->name()},
        {"off every screen", QPoint(o.left() + 10, std::max(p.bottom(), o.bottom()) + 50),
         d.primary->name()},
    };
    d.form1.show();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // QRect::center() rounds toward zero: a second step corrects the first.
        for (int step = 0; step < 2; ++step)
            d.form1.move(d.form1.pos() + r.centre - d.form1.geometry().center());
        ASSERT_EQ(d.form1.geometry().center(), r.centre);
        d.form1.SpeedButton2Click();  // a countdown chooses the screen at its start
        d.form1.Timer1.setEnabled(false);
        EXPECT_EQ(d.fake.drawingScreen().name, r.screen);
    }
}

// A drag with the middle button moves the launcher, from whichever of its buttons
// it starts, onto another screen (the way where the strip has no title bar); it
// starts nothing, and the buttons' clicks and right presses work as before.
TEST(TwoScreens, AMiddleButtonDragMovesTheLauncher) {
    ASSERT_NE(otherScreen(), nullptr);
    for (vcl::SpeedButton* Desk::*button :
         {&Desk::button8, &Desk::button2, &Desk::button1, &Desk::button3}) {
        Desk d;
        vcl::SpeedButton* b = d.*button;
        SCOPED_TRACE(b->toolTip().toStdString());
        d.showLauncherOn(d.primary, QPoint(10, 10));
        const QPoint grip(25, 25);
        const QPointF start = b->mapToGlobal(QPointF(grip));
        const QPointF target = d.other->geometry().center();
        auto sendTo = [&](QEvent::Type type, QPointF global, Qt::MouseButton which,
                          Qt::MouseButtons held) {
            QMouseEvent e(type, b->mapFromGlobal(global), global, which, held, Qt::NoModifier);
            QApplication::sendEvent(b, &e);
        };
        sendTo(QEvent::MouseButtonPress, start, Qt::MiddleButton, Qt::MiddleButton);
        sendTo(QEvent::MouseMove, (start + target) / 2, Qt::NoButton, Qt::MiddleButton);
        sendTo(QEvent::MouseMove, target, Qt::NoButton, Qt::MiddleButton);
        sendTo(QEvent::MouseButtonRelease, target, Qt::MiddleButton, Qt::NoButton);
        // The point of the strip that was pressed followed the pointer.
        EXPECT_EQ(b->mapToGlobal(QPointF(grip)), target);
        EXPECT_EQ(platform::placeAt(d.form1.geometry().center()).name, d.other->name());
        EXPECT_TRUE(d.fake.log.empty()) << "no sound, no countdown";
        EXPECT_FALSE(d.form1.Timer1.enabled());

        // Clicks as ever.
        QTest::mouseClick(d.form1.SpeedButton2, Qt::LeftButton);
        EXPECT_TRUE(d.form1.Timer1.enabled());
        EXPECT_EQ(d.form1.Timer1.interval(), 5000u);
        QTest::mouseClick(d.form1.SpeedButton2, Qt::RightButton);
        EXPECT_FALSE(d.form1.Timer1.enabled());
        EXPECT_EQ(d.fake.count("beep:ok"), 1);
        EXPECT_EQ(d.fake.drawingScreen().name, d.other->name())
            << "the countdown started on the screen the strip was dragged to";
    }
}

// The whole road of a drawing on each screen: the launcher steps off every screen,
// the freeze grabs that screen's own device pixels, the overlay covers it at its
// scale, chalk lands under the pointer, the save-region window covers the same
// screen and saves its pixels, 戻る brings the launcher back where it was.
TEST(TwoScreens, ADrawingHappensOnTheLaunchersScreen) {
    ASSERT_NE(otherScreen(), nullptr);
    for (QScreen* target : {QGuiApplication::primaryScreen(), otherScreen()}) {
        SCOPED_TRACE(target->name().toStdString());
        Desk d;
        d.showLauncherOn(target, QPoint(40, 30));
        const QPoint launcherPlace = d.form1.pos();
        const double s = target->devicePixelRatio();
        const QSize device = devicePixels(target);
        const imaging::Raster& pixels = d.pixelsOf(target);

        bool launcherOffScreens = false;
        d.fake.onGrab = [&] {
            if (d.fake.grabs.size() == 1)
                launcherOffScreens = !d.form1.isVisible() && !onAnyScreen(d.form1.frameGeometry());
        };
        // The desktop is asked to give the screen its focus before each window that
        // covers it is shown (a desktop may open a window only where its focus is).
        struct Ask {
            bool overlayUp;
            bool saveWindowUp;
            bool operator==(const Ask&) const = default;
        };
        std::vector<Ask> asks;
        d.fake.onFocusScreen = [&] {
            asks.push_back({d.form25.isVisible(), d.form14.isVisible()});
        };
        bool overlayChecked = false;
        bool saveWindowChecked = false;
        testing_support::whenShown(&d.form14, [&] {
            saveWindowChecked = true;
            EXPECT_EQ(d.form14.screen(), target);
            EXPECT_EQ(d.form14.geometry(), target->geometry());
            EXPECT_EQ(d.form14.Image1->picture().width(), device.width());
            EXPECT_EQ(d.form14.Image1->picture().height(), device.height());
            ASSERT_EQ(d.fake.grabs.size(), 2u);
            EXPECT_EQ(d.fake.grabs[1].screen, target->name());
            EXPECT_EQ(d.fake.grabs[1].rect, QRect(QPoint(0, 0), device));
            // A region of the screen's own device pixels, 1:1.
            drag(d.form14.Image1, QPoint(31, 17), QPoint(131, 77));
        });
        testing_support::whenShown(&d.form25, [&] {
            overlayChecked = true;
            EXPECT_EQ(d.form25.screen(), target);
            EXPECT_EQ(d.form25.geometry(), target->geometry());
            EXPECT_EQ(vcl::pixelRatio(&d.form25), s);
            EXPECT_EQ(d.form25.panelDeviceWidth(), vcl::toDevice(50, s));
            ASSERT_EQ(d.fake.grabs.size(), 1u);
            EXPECT_EQ(d.fake.grabs[0].screen, target->name());
            EXPECT_EQ(d.fake.grabs[0].rect, QRect(QPoint(0, 0), device));
            EXPECT_EQ(d.form25.Image2->picture(), pixels) << "the frozen picture is that screen's";
            EXPECT_EQ(d.form25.Image1->pixelGeometry(),
                      QRect(d.form25.panelDeviceWidth(), 0,
                            device.width() - d.form25.panelDeviceWidth(), device.height()));
            // Chalk under the pointer, on the device pixels the pointer is on.
            drag(d.form25.Image1, QPoint(200, 150), QPoint(260, 150));
            const imaging::Raster& layer = d.form25.Image1->picture();
            EXPECT_EQ(layer.pixel(230, 150), imaging::toPixel(imaging::clRed));
            EXPECT_EQ(layer.pixel(230, 150 + vcl::toDevice(5, s)),
                      pixels.pixel(230, 150 + vcl::toDevice(5, s)))
                << "as wide as the chalk at the screen's scale";
            d.form25.SpeedButton13->click();  // the save-region window
            EXPECT_FALSE(d.form14.isVisible());
            d.form25.SpeedButton1->click();  // 戻る
        });
        d.form1.SpeedButton8->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlayChecked && !d.form25.isVisible(); }, 5000));
        EXPECT_TRUE(saveWindowChecked);
        EXPECT_TRUE(launcherOffScreens) << "the launcher waits off every screen";
        EXPECT_EQ(d.fake.focusedScreens, (std::vector<QString>{target->name(), target->name()}));
        EXPECT_EQ(asks, (std::vector<Ask>{{false, false}, {true, false}}));
        // The region: the picture from the press to the release, the screen's own.
        EXPECT_EQ(d.fake.clipboard.width(), 100);
        EXPECT_EQ(d.fake.clipboard.height(), 60);
        EXPECT_EQ(part(d.fake.clipboard, QRect(0, 0, 100, 60)).pixel(0, 0),
                  part(d.form14.Image1->picture(), QRect(31, 17, 100, 60)).pixel(0, 0));
        EXPECT_EQ(d.fake.clipboard, part(d.form14.Image1->picture(), QRect(31, 17, 100, 60)));
        EXPECT_EQ(d.fake.clipboard.pixel(99, 0), pixels.pixel(130, 17))
            << "beyond the panel and the chalk, the screen's pixels 1:1";
        EXPECT_TRUE(d.form1.isVisible());
        EXPECT_EQ(d.form1.pos(), launcherPlace);
    }
}

// The screens' configuration without the one named, or with it changed.
QJsonArray without(const QString& name) {
    QJsonArray kept;
    for (const QJsonValue& s : testing_support::offscreenScreens())
        if (s[QStringLiteral("name")].toString() != name) kept.append(s);
    return kept;
}
QJsonArray resized(const QString& name, int width, int height) {
    QJsonArray all;
    for (QJsonValue s : testing_support::offscreenScreens()) {
        QJsonObject o = s.toObject();
        if (o[QStringLiteral("name")].toString() == name) {
            o[QStringLiteral("width")] = width;
            o[QStringLiteral("height")] = height;
        }
        all.append(o);
    }
    return all;
}

// The projector pulled out while nothing is on the way: a launcher on it goes to
// the primary screen's top-left corner, one on the primary screen stays; plugged in
// again, the projector takes the next drawing without a restart.
TEST(ScreensComeAndGo, WhileIdle) {
    ASSERT_NE(otherScreen(), nullptr);
    const QString projector = otherScreen()->name();
    for (const bool onProjector : {true, false}) {
        SCOPED_TRACE(onProjector ? "launcher on the projector" : "launcher on the primary");
        testing_support::RestoreScreens restore;
        const QJsonArray both = testing_support::offscreenScreens();
        Desk d;
        d.showLauncherOn(onProjector ? d.other : d.primary, QPoint(30, 40));
        const QPoint before = d.form1.pos();
        ASSERT_TRUE(testing_support::setOffscreenScreens(without(projector)));
        ASSERT_EQ(QGuiApplication::screens().size(), 1);
        EXPECT_EQ(d.form1.pos(),
                  onProjector ? QGuiApplication::primaryScreen()->geometry().topLeft() : before);
        EXPECT_TRUE(d.form1.isVisible());

        // Plugged in again: the launcher is moved onto it and draws there.
        ASSERT_TRUE(testing_support::setOffscreenScreens(both));
        QScreen* again = otherScreen();
        ASSERT_NE(again, nullptr);
        d.form1.move(again->geometry().topLeft() + QPoint(10, 10));
        bool shown = false;
        testing_support::whenShown(&d.form25, [&] {
            shown = true;
            EXPECT_EQ(d.form25.screen(), again);
            EXPECT_EQ(d.form25.geometry(), again->geometry());
            d.form25.SpeedButton1->click();
        });
        d.form1.SpeedButton8->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown && !d.form25.isVisible(); }, 5000));
        ASSERT_FALSE(d.fake.grabs.empty());
        EXPECT_EQ(d.fake.grabs.back().screen, projector);
        EXPECT_EQ(d.fake.grabs.back().rect, QRect(QPoint(0, 0), devicePixels(again)));
    }
}

// Pulled out during a countdown: the launcher goes to the primary screen and the
// countdown runs on; the drawing then happens there.
TEST(ScreensComeAndGo, WhileCountingDown) {
    ASSERT_NE(otherScreen(), nullptr);
    testing_support::RestoreScreens restore;
    Desk d;
    d.showLauncherOn(d.other, QPoint(30, 40));
    d.form1.SpeedButton2->click();  // 5 s
    ASSERT_TRUE(d.form1.Timer1.enabled());
    ASSERT_TRUE(testing_support::setOffscreenScreens(without(d.other->name())));
    QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(d.form1.pos(), primary->geometry().topLeft());
    EXPECT_TRUE(d.form1.Timer1.enabled()) << "the countdown goes on";
    bool shown = false;
    testing_support::whenShown(&d.form25, [&] {
        shown = true;
        EXPECT_EQ(d.form25.geometry(), primary->geometry());
        EXPECT_EQ(d.form25.Image2->picture(), d.fake.screen);
        d.form25.SpeedButton1->click();
    });
    d.form1.Timer1Timer();
    EXPECT_TRUE(shown);
    ASSERT_FALSE(d.fake.grabs.empty());
    EXPECT_EQ(d.fake.grabs.back().rect, QRect(QPoint(0, 0), devicePixels(primary)));
    EXPECT_EQ(d.form1.pos(), primary->geometry().topLeft());
}

// A drag with the middle button of the strip, from the pencil's middle to `target`
// (units), as the window system delivers it.
void middleDrag(shell::TForm1& launcher, QPointF target) {
    vcl::SpeedButton* b = launcher.SpeedButton8;
    const QPointF start = b->mapToGlobal(QPointF(25, 25));
    auto sendTo = [&](QEvent::Type type, QPointF global, Qt::MouseButton which,
                      Qt::MouseButtons held) {
        QMouseEvent e(type, b->mapFromGlobal(global), global, which, held, Qt::NoModifier);
        QApplication::sendEvent(b, &e);
    };
    sendTo(QEvent::MouseButtonPress, start, Qt::MiddleButton, Qt::MiddleButton);
    for (int step = 1; step <= 4; ++step)
        sendTo(QEvent::MouseMove, start + (target - start) * step / 4, Qt::NoButton,
               Qt::MiddleButton);
    sendTo(QEvent::MouseButtonRelease, target, Qt::MiddleButton, Qt::NoButton);
}

// The launcher moved to a screen of another size during the countdown, or its
// screen changed: the overlay's memory is made ready again for the screen it now
// stands on, once for each change (after a drag, not at each of its moves), and
// the freeze when the countdown runs out fills that memory on that screen. A move
// in the countdown's last moment still takes the drawing to the screen the
// launcher's centre is on then.
TEST(ScreensComeAndGo, TheMemoryFollowsTheLauncherDuringTheCountdown) {
    ASSERT_NE(otherScreen(), nullptr);
    enum Change {
        MiddleDrag,    // the strip dragged with the middle button
        TitleBarDrag,  // moved by the window manager, in several moves
        ThereAndBack,  // dragged onto the other screen and back again
        Resized,       // the screen's resolution changed under the launcher
        Unplugged,     // the screen pulled out from under the launcher
        LastMoment,    // moved just as the countdown runs out
    };
    struct Row {
        const char* what;
        bool onProjector;  // where the countdown starts
        Change change;
        bool endsOnProjector;      // where the drawing must happen
        std::size_t preparations;  // the countdown's start's and one for each change
    };
    const Row rows[] = {
        {"dragged onto the projector with the middle button", false, MiddleDrag, true, 2},
        {"dragged onto the laptop with the middle button", true, MiddleDrag, false, 2},
        {"dragged onto the projector by its title bar", false, TitleBarDrag, true, 2},
        {"dragged onto the laptop by its title bar", true, TitleBarDrag, false, 2},
        {"dragged onto the projector and back", false, ThereAndBack, false, 3},
        {"the projector's resolution changed", true, Resized, true, 2},
        {"the projector unplugged", true, Unplugged, false, 2},
        {"dragged onto the projector in the last moment", false, LastMoment, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing_support::RestoreScreens restore;
        Desk d;
        const QString laptop = d.primary->name();
        const QString projector = d.other->name();
        d.showLauncherOn(r.onProjector ? d.other : d.primary, QPoint(30, 40));
        auto screenNamed = [](const QString& name) {
            QScreen* s = platform::screenNamed(name);
            EXPECT_NE(s, nullptr);
            return s;
        };
        // A move by the window manager: its moves come one by one as the title bar
        // is dragged, and it does not tell when the drag ends.
        auto titleBarDrag = [&](const QString& to) {
            const QPoint from = d.form1.pos();
            const QPoint end = screenNamed(to)->geometry().topLeft() + QPoint(40, 30);
            for (int step = 1; step <= 4; ++step) {
                d.form1.move(from + (end - from) * step / 4);
                QCoreApplication::processEvents();
            }
        };
        auto middleDragTo = [&](const QString& to) {
            middleDrag(d.form1, QPointF(screenNamed(to)->geometry().center()));
        };

        d.form1.SpeedButton2->click();  // 5 s
        ASSERT_TRUE(d.form1.Timer1.enabled());
        ASSERT_EQ(d.fake.preparedGrabs.size(), 1u);
        EXPECT_EQ(d.fake.preparedGrabs[0].screen, r.onProjector ? projector : laptop);
        const QString away = r.onProjector ? laptop : projector;
        switch (r.change) {
            case MiddleDrag:
                middleDragTo(away);
                break;
            case TitleBarDrag:
                titleBarDrag(away);
                EXPECT_EQ(d.fake.preparedGrabs.size(), 1u)
                    << "nothing made while the launcher is on its way";
                QTest::qWait(2 * shell::TForm1::kSettleMs);
                break;
            case ThereAndBack:
                middleDragTo(away);
                EXPECT_EQ(d.fake.preparedGrabs.size(), 2u);
                EXPECT_EQ(d.fake.preparedGrabs.back().screen, away);
                middleDragTo(laptop);
                break;
            case Resized: {
                // A new resolution gives the projector new pixels.
                const QSize changed(640, 480);
                const QSize device = vcl::toDevice(changed, d.other->devicePixelRatio());
                imaging::Raster pixels(device.width(), device.height());
                testing_support::paintPattern(pixels, 202);
                d.fake.otherScreens[projector] = std::move(pixels);
                ASSERT_TRUE(testing_support::setOffscreenScreens(
                    resized(projector, changed.width(), changed.height())));
                break;
            }
            case Unplugged:
                ASSERT_TRUE(testing_support::setOffscreenScreens(without(projector)));
                break;
            case LastMoment:
                titleBarDrag(away);
                break;
        }
        QScreen* target = screenNamed(r.endsOnProjector ? projector : laptop);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(platform::placeAt(d.form1.geometry().center()).name, target->name())
            << "the launcher stands on the drawing's screen";
        EXPECT_TRUE(d.form1.Timer1.enabled()) << "the countdown goes on";
        const QSize device = devicePixels(target);
        EXPECT_EQ(d.fake.preparedGrabs.size(), r.preparations);
        if (r.change != LastMoment) {
            EXPECT_EQ(d.fake.preparedGrabs.back().screen, target->name());
            EXPECT_EQ(d.fake.preparedGrabs.back().size, device);
            for (const vcl::Image* layer : {d.form25.Image1, d.form25.Image2}) {
                EXPECT_EQ(layer->picture().width(), device.width());
                EXPECT_EQ(layer->picture().height(), device.height());
            }
            EXPECT_EQ(d.form25.geometry(), target->geometry()) << "the overlay waits over it";
            ASSERT_NE(d.form25.backingStore(), nullptr);
            EXPECT_EQ(d.form25.backingStore()->size(), d.form25.size());
        }

        const std::uint8_t* drawing = d.form25.Image1->picture().bits();
        const std::uint8_t* snapshot = d.form25.Image2->picture().bits();
        bool shown = false;
        testing_support::whenShown(&d.form25, [&] {
            shown = true;
            EXPECT_EQ(d.form25.screen(), target);
            EXPECT_EQ(d.form25.geometry(), target->geometry());
            EXPECT_EQ(d.form25.Image2->picture(), d.pixelsOf(target));
            if (r.change != LastMoment) {
                EXPECT_EQ(d.form25.Image1->picture().bits(), drawing)
                    << "the freeze filled the memory made ready";
                EXPECT_EQ(d.form25.Image2->picture().bits(), snapshot)
                    << "the freeze filled the memory made ready";
            }
            d.form25.SpeedButton1->click();  // 戻る
        });
        d.form1.Timer1Timer();
        EXPECT_TRUE(shown);
        ASSERT_FALSE(d.fake.grabs.empty());
        EXPECT_EQ(d.fake.grabs.back().screen, target->name());
        EXPECT_EQ(d.fake.grabs.back().rect, QRect(QPoint(0, 0), device));
        EXPECT_EQ(d.fake.preparedGrabs.size(), r.preparations) << "none during the drawing";
    }
}

// The drawing's screen pulled out or changed while the overlay is up, in each of its
// states: the overlay goes to the primary screen (or covers the changed screen)
// with its layers, strokes and cut-out as they were, and 戻る brings the launcher
// back onto a screen.
TEST(ScreensComeAndGo, WhileDrawing) {
    ASSERT_NE(otherScreen(), nullptr);
    enum State { Drawing, CutMode, CutOut, SaveWindow, SaveDialog };
    enum Change { Unplugged, Resized };
    struct Row {
        const char* what;
        State state;
        Change change;
    };
    const Row rows[] = {
        {"drawing, unplugged", Drawing, Unplugged},
        {"drawing, resolution changed", Drawing, Resized},
        {"cut mode armed, unplugged", CutMode, Unplugged},
        {"a cut-out up, unplugged", CutOut, Unplugged},
        {"save-region window up, unplugged", SaveWindow, Unplugged},
        {"save dialog open, unplugged", SaveDialog, Unplugged},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing_support::RestoreScreens restore;
        Desk d;
        const QString projector = d.other->name();
        d.showLauncherOn(d.other, QPoint(30, 40));
        const QSize device = devicePixels(d.other);
        const QSize changedSize(640, 480);
        const double projectorRatio = d.other->devicePixelRatio();
        std::function<void()> change = [&] {
            // A new resolution gives the projector new pixels.
            if (r.change == Resized)
                d.fake.otherScreens[projector] =
                    imaging::Raster(vcl::toDevice(changedSize, projectorRatio).width(),
                                    vcl::toDevice(changedSize, projectorRatio).height());
            ASSERT_TRUE(testing_support::setOffscreenScreens(
                r.change == Unplugged
                    ? without(projector)
                    : resized(projector, changedSize.width(), changedSize.height())));
        };
        // Where the overlay must be after the change.
        auto expectedScreen = [&]() -> QScreen* {
            return r.change == Unplugged ? QGuiApplication::primaryScreen() : otherScreen();
        };

        imaging::Raster layerBefore, snapshotBefore, cutOutBefore;
        bool ran = false;
        testing_support::whenShown(&d.form25, [&] {
            ran = true;
            drag(d.form25.Image1, QPoint(200, 150), QPoint(260, 150));
            if (r.state == CutMode || r.state == CutOut) d.form25.SpeedButton10->click();
            if (r.state == CutOut) {
                drag(d.form25.Image1, QPoint(100, 100), QPoint(180, 160));
                // The next press places the cut-out.
                send(d.form25.Image1, QEvent::MouseButtonPress, QPoint(400, 300), Qt::LeftButton,
                     Qt::LeftButton);
                send(d.form25.Image1, QEvent::MouseButtonRelease, QPoint(400, 300), Qt::LeftButton,
                     Qt::NoButton);
                EXPECT_TRUE(d.form25.Image3->isVisible()) << "a cut-out is up";
            }
            layerBefore = d.form25.Image1->picture();
            snapshotBefore = d.form25.Image2->picture();
            cutOutBefore = d.form25.Image3->picture();
            const bool cutOutShown = d.form25.Image3->isVisible();

            if (r.state == SaveWindow || r.state == SaveDialog) {
                bool inside = false;
                if (r.state == SaveDialog) {
                    d.fake.onSaveDialog = [&] {
                        inside = true;
                        change();
                    };
                    testing_support::whenShown(
                        &d.form14, [&] { drag(d.form14.Image1, QPoint(10, 10), QPoint(50, 40)); });
                } else {
                    testing_support::whenShown(&d.form14, [&] {
                        inside = true;
                        change();
                        EXPECT_TRUE(d.form14.isVisible());
                        EXPECT_EQ(d.form14.screen(), expectedScreen());
                        EXPECT_EQ(d.form14.geometry(), expectedScreen()->geometry());
                        QTest::mouseClick(d.form14.Image1, Qt::RightButton);
                    });
                }
                d.form25.SpeedButton13->click();
                EXPECT_TRUE(inside);
                EXPECT_FALSE(d.form14.isVisible());
            } else {
                change();
            }
            QScreen* now = expectedScreen();
            ASSERT_FALSE(d.fake.focusedScreens.empty());
            EXPECT_EQ(d.fake.focusedScreens.back(), now->name())
                << "the screen the drawing moves to is asked to take the focus";
            EXPECT_TRUE(d.form25.isVisible());
            EXPECT_EQ(d.form25.screen(), now);
            EXPECT_EQ(d.form25.geometry(), now->geometry());
            EXPECT_EQ(d.form25.panelDeviceWidth(), vcl::toDevice(50, now->devicePixelRatio()));
            // Nothing resampled: the same rasters, pixel for pixel.
            EXPECT_EQ(d.form25.Image1->picture(), layerBefore);
            EXPECT_EQ(d.form25.Image2->picture(), snapshotBefore);
            EXPECT_EQ(d.form25.Image3->picture(), cutOutBefore);
            EXPECT_EQ(d.form25.Image3->isVisible(), cutOutShown);
            EXPECT_EQ(d.form25.RFLG, r.state == CutMode);
            // Later grabs read the screen the overlay is on.
            d.fake.grabs.clear();
            testing_support::whenShown(&d.form14, [&] {
                EXPECT_EQ(d.form14.screen(), now);
                QTest::mouseClick(d.form14.Image1, Qt::RightButton);
            });
            d.form25.SpeedButton13->click();
            ASSERT_EQ(d.fake.grabs.size(), 1u);
            EXPECT_EQ(d.fake.grabs[0].rect,
                      QRect(QPoint(0, 0), r.change == Unplugged
                                              ? devicePixels(now)
                                              : vcl::toDevice(changedSize, projectorRatio)));
            d.form25.SpeedButton1->click();  // 戻る
        });
        d.form1.SpeedButton8->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !d.form25.isVisible(); }, 5000));
        EXPECT_EQ(layerBefore.width(), device.width());
        EXPECT_TRUE(d.form1.isVisible());
        EXPECT_TRUE(platform::onAScreen(d.form1.frameGeometry().center()))
            << "back on a screen after 戻る";
    }
}

// The primary screen itself pulled out during a drawing on it (the laptop's lid
// closed with the projector on): the other screen becomes the primary one and takes
// the drawing as it was; 戻る puts the launcher on it.
TEST(ScreensComeAndGo, ThePrimaryGoesDuringADrawing) {
    ASSERT_NE(otherScreen(), nullptr);
    testing_support::RestoreScreens restore;
    Desk d;
    const QString laptop = d.primary->name();
    d.showLauncherOn(d.primary, QPoint(30, 40));
    imaging::Raster layerBefore;
    bool ran = false;
    testing_support::whenShown(&d.form25, [&] {
        ran = true;
        drag(d.form25.Image1, QPoint(200, 150), QPoint(260, 150));
        layerBefore = d.form25.Image1->picture();
        ASSERT_TRUE(testing_support::setOffscreenScreens(without(laptop)));
        QScreen* now = QGuiApplication::primaryScreen();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now->name(), laptop);
        EXPECT_TRUE(d.form25.isVisible());
        EXPECT_EQ(d.form25.screen(), now);
        EXPECT_EQ(d.form25.geometry(), now->geometry());
        EXPECT_EQ(d.form25.Image1->picture(), layerBefore) << "the strokes as they were";
        EXPECT_EQ(d.fake.drawingScreen().name, now->name()) << "later grabs read the new screen";
        d.form25.SpeedButton1->click();  // 戻る
    });
    d.form1.SpeedButton8->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !d.form25.isVisible(); }, 5000));
    EXPECT_TRUE(d.form1.isVisible());
    EXPECT_TRUE(platform::onAScreen(d.form1.frameGeometry().center()));
}

// The launcher's screen goes, in each state of the program: the launcher goes to
// the top-left corner of the primary screen's work area, also where a window
// manager has pulled it onto the screen left before the program hears of the
// change (metacity puts it at the remaining screen's edge), and during a drawing
// 戻る brings it there. One on a screen that stays keeps its place.
TEST(ScreensComeAndGo, TheLauncherWhoseScreenGoesGoesToThePrimarysCorner) {
    ASSERT_NE(otherScreen(), nullptr);
    enum State { Idle, CountingDown, Drawing };
    enum Gone { Projector, Laptop };
    // How a window manager pulls the launcher onto the screen that stays: not at
    // all, just before the program hears of the change (metacity on a real
    // unplug), as it hears of it, or well before (a move of the user's: then the
    // launcher stood on the screen that stays).
    enum Pull { NoPull, JustBefore, AsHeard, LongBefore };
    struct Row {
        const char* what;
        State state;
        bool onProjector;  // where the launcher stands
        Gone gone;
        Pull pull;
    };
    const Row rows[] = {
        {"idle on the projector, unplugged", Idle, true, Projector, NoPull},
        {"idle on the projector, unplugged, pulled onto the laptop just before", Idle, true,
         Projector, JustBefore},
        {"idle on the projector, unplugged, pulled onto the laptop as it is heard of", Idle, true,
         Projector, AsHeard},
        {"counting down on the projector, unplugged, pulled onto the laptop just before",
         CountingDown, true, Projector, JustBefore},
        {"counting down on the projector, unplugged, pulled as it is heard of", CountingDown, true,
         Projector, AsHeard},
        {"idle on the laptop, its lid closed, pulled onto the projector", Idle, false, Laptop,
         AsHeard},
        {"counting down on the laptop, its lid closed", CountingDown, false, Laptop, NoPull},
        {"drawing on the projector, unplugged", Drawing, true, Projector, NoPull},
        {"drawing on the laptop, its lid closed", Drawing, false, Laptop, NoPull},
        {"idle on the laptop, the projector unplugged", Idle, false, Projector, NoPull},
        {"moved from the projector onto the laptop a while before it is unplugged", Idle, true,
         Projector, LongBefore},
        {"drawing on the laptop, the projector unplugged", Drawing, false, Projector, NoPull},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing_support::RestoreScreens restore;
        const QString goneName =
            r.gone == Projector ? otherScreen()->name() : QGuiApplication::primaryScreen()->name();
        const bool launchersScreenGoes =
            r.pull != LongBefore && r.onProjector == (r.gone == Projector);
        bool pulledOnce = false;
        QWidget* launcher = nullptr;
        // The launcher moved by the window manager to the right edge of the screen
        // that stays, as metacity pulled it (1870, 137).
        auto pull = [&] {
            if (pulledOnce || launcher == nullptr || !launcher->isVisible()) return;
            pulledOnce = true;
            QScreen* stays = nullptr;
            for (QScreen* s : QGuiApplication::screens())
                if (s->name() != goneName) stays = s;
            ASSERT_NE(stays, nullptr);
            const QRect g = stays->geometry();
            launcher->move(g.right() + 1 - launcher->width(), g.top() + 137);
        };
        // As the change is heard of, the window manager's move comes before the
        // program's own handlers (connected later, in the launcher) run.
        QObject manager;
        if (r.pull == AsHeard) {
            QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &manager, pull);
            QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &manager, pull);
        }

        Desk d;
        launcher = &d.form1;
        d.showLauncherOn(r.onProjector ? d.other : d.primary, QPoint(30, 40));
        EXPECT_EQ(d.form1.launcherScreen(), (r.onProjector ? d.other : d.primary)->name());
        if (r.pull == LongBefore) {
            pull();
            QTest::qWait(2 * shell::TForm1::kSettleMs);
            EXPECT_EQ(d.form1.launcherScreen(), d.primary->name()) << "it stood there";
        }
        const QPoint before = d.form1.pos();
        auto unplug = [&] {
            if (r.pull == JustBefore) pull();
            ASSERT_TRUE(testing_support::setOffscreenScreens(without(goneName)));
            ASSERT_EQ(QGuiApplication::screens().size(), 1);
        };
        auto corner = [] {
            return QGuiApplication::primaryScreen()->availableGeometry().topLeft();
        };
        auto expected = [&] { return launchersScreenGoes ? corner() : before; };

        if (r.state == Drawing) {
            bool ran = false;
            testing_support::whenShown(&d.form25, [&] {
                ran = true;
                unplug();
                EXPECT_FALSE(d.form1.isVisible()) << "still off the screens while drawing";
                d.form25.SpeedButton1->click();  // 戻る
            });
            d.form1.SpeedButton8->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !d.form25.isVisible(); }, 5000));
            EXPECT_TRUE(d.form1.isVisible());
            EXPECT_EQ(d.form1.pos(), expected()) << "where 戻る put it";
        } else {
            if (r.state == CountingDown) d.form1.SpeedButton2->click();  // 5 s
            unplug();
            EXPECT_EQ(r.pull != NoPull, pulledOnce) << "the window manager's move was made";
            EXPECT_EQ(d.form1.pos(), expected());
            EXPECT_TRUE(d.form1.isVisible());
            if (r.state == CountingDown) {
                EXPECT_TRUE(d.form1.Timer1.enabled()) << "the countdown goes on";
                bool shown = false;
                testing_support::whenShown(&d.form25, [&] {
                    shown = true;
                    EXPECT_EQ(d.form25.screen(), QGuiApplication::primaryScreen());
                    d.form25.SpeedButton1->click();
                });
                d.form1.Timer1Timer();
                EXPECT_TRUE(shown);
                EXPECT_EQ(d.form1.pos(), corner()) << "back in the corner after the drawing";
            }
        }
        EXPECT_EQ(d.form1.launcherScreen(), QGuiApplication::primaryScreen()->name());
    }
}

// The projector left of the laptop unplugged as X11 reports it: the outputs left on
// are laid out from the desktop's corner, so the laptop moves to (0, 0), and Qt
// says so in one change, or first that the projector went and then that the
// laptop moved (Xorg with RandR monitors), or the other way round. The launcher
// goes with the laptop: one that waited on the projector ends in the laptop's
// corner, one on the laptop keeps its place on it, and a drawing's 戻る brings it
// there. The drawing stays over the laptop.
TEST(ScreensComeAndGo, TheLaptopMovesToTheCornerAsTheProjectorLeftOfItGoes) {
    ASSERT_NE(otherScreen(), nullptr);
    enum Order { AtOnce, GoneThenMoved, MovedThenGone };
    struct Row {
        const char* what;
        bool drawing;
        bool onProjector;
        Order order;
    };
    const Row rows[] = {
        {"idle on the projector, in one change", false, true, AtOnce},
        {"idle on the projector, gone then moved", false, true, GoneThenMoved},
        {"idle on the projector, moved then gone", false, true, MovedThenGone},
        {"idle on the laptop, in one change", false, false, AtOnce},
        {"idle on the laptop, gone then moved", false, false, GoneThenMoved},
        {"drawing on the projector, gone then moved", true, true, GoneThenMoved},
        {"drawing on the laptop, gone then moved", true, false, GoneThenMoved},
        {"drawing on the laptop, moved then gone", true, false, MovedThenGone},
    };
    const QString laptop = QGuiApplication::primaryScreen()->name();
    const QString projector = otherScreen()->name();
    const QSize projectorUnits = otherScreen()->geometry().size();
    // The laptop right of the projector and lower, the projector at the corner.
    auto placed = [&](const QJsonArray& screens, QPoint laptopAt, bool withProjector) {
        QJsonArray out;
        for (QJsonValue v : screens) {
            QJsonObject o = v.toObject();
            const bool isLaptop = o[QStringLiteral("name")].toString() == laptop;
            if (!isLaptop && !withProjector) continue;
            o[QStringLiteral("x")] = isLaptop ? laptopAt.x() : 0;
            o[QStringLiteral("y")] = isLaptop ? laptopAt.y() : 0;
            out.append(o);
        }
        return out;
    };
    const QPoint laptopAt(projectorUnits.width(), 40);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing_support::RestoreScreens restore;
        const QJsonArray configured = testing_support::offscreenScreens();
        ASSERT_TRUE(testing_support::setOffscreenScreens(placed(configured, laptopAt, true)));
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().topLeft(), laptopAt);
        Desk d;
        const QPoint into(30, 40);
        d.showLauncherOn(r.onProjector ? d.other : d.primary, into);
        auto unplug = [&] {
            if (r.order == MovedThenGone) {
                ASSERT_TRUE(
                    testing_support::setOffscreenScreens(placed(configured, QPoint(0, 0), true)));
            }
            if (r.order == GoneThenMoved) {
                ASSERT_TRUE(testing_support::setOffscreenScreens(without(projector)));
            }
            ASSERT_TRUE(
                testing_support::setOffscreenScreens(placed(configured, QPoint(0, 0), false)));
            ASSERT_EQ(QGuiApplication::screens().size(), 1);
            ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().topLeft(), QPoint(0, 0));
        };
        // The laptop's corner (its work area's), or where it stood on the laptop.
        auto expected = [&] {
            const QScreen* now = QGuiApplication::primaryScreen();
            return r.onProjector ? now->availableGeometry().topLeft()
                                 : now->geometry().topLeft() + into;
        };
        if (r.drawing) {
            bool ran = false;
            testing_support::whenShown(&d.form25, [&] {
                ran = true;
                unplug();
                EXPECT_TRUE(d.form25.isVisible());
                EXPECT_EQ(d.form25.geometry(), QGuiApplication::primaryScreen()->geometry())
                    << "the drawing over the laptop where it is now";
                d.form25.SpeedButton1->click();  // 戻る
            });
            d.form1.SpeedButton8->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !d.form25.isVisible(); }, 5000));
        } else {
            unplug();
        }
        EXPECT_TRUE(d.form1.isVisible());
        EXPECT_EQ(d.form1.pos(), expected()) << "on the laptop, moved with it";
        EXPECT_EQ(d.form1.launcherScreen(), laptop);
    }
}

// A left-button drag through the window between two positions in units, as the
// window system delivers it: the toolkit finds the widget under the pointer.
void windowDrag(QWidget* window, QPoint from, QPoint to) {
    QTest::mouseMove(window->windowHandle(), from);
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window->windowHandle(), (from + to) / 2);
    QTest::mouseMove(window->windowHandle(), to);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
}

// The drawing moved to a screen of another scale while a cut-out is on the way:
// everything measured from the panel follows the new screen's panel. The picture
// starts at the new panel's device width, the dead strip is as wide, the cut-out's
// stored place is the one at the new scale, a cut placed after the move lands a new
// panel's width left of the press, a cut-out already up stays over the picture
// pixels it covered (the picture moved right by the panels' difference), also when
// an undo brings it back, and still takes the pointer where it is seen, and chalk
// lands 1:1 under the pointer.
TEST(ScreensComeAndGo, WhatIsMeasuredFromThePanelFollowsTheNewScale) {
    ASSERT_NE(otherScreen(), nullptr);
    enum State { Drawing, CutMode, CutMade, CutOutUp, CutOutFixed };
    enum Change { ProjectorUnplugged, PrimaryUnplugged };
    struct Row {
        const char* what;
        State state;
        Change change;
    };
    const Row rows[] = {
        {"drawing on the projector, unplugged", Drawing, ProjectorUnplugged},
        {"cut mode armed on the projector, unplugged", CutMode, ProjectorUnplugged},
        {"a cut made on the projector, unplugged before its placement", CutMade,
         ProjectorUnplugged},
        {"a cut-out up on the projector, unplugged", CutOutUp, ProjectorUnplugged},
        {"a cut-out fixed on the projector, unplugged, then undone", CutOutFixed,
         ProjectorUnplugged},
        {"drawing on the laptop, its lid closed", Drawing, PrimaryUnplugged},
        {"cut mode armed on the laptop, its lid closed", CutMode, PrimaryUnplugged},
        {"a cut-out up on the laptop, its lid closed", CutOutUp, PrimaryUnplugged},
    };
    const QRect storedPlace(112, 164, 105, 105);  // at a scale of 1
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing_support::RestoreScreens restore;
        Desk d;
        QScreen* start = r.change == ProjectorUnplugged ? d.other : d.primary;
        const QString gone = start->name();
        d.showLauncherOn(start, QPoint(30, 40));
        bool ran = false;
        testing_support::whenShown(&d.form25, [&] {
            ran = true;
            overlay::TForm25& f = d.form25;
            const double s0 = start->devicePixelRatio();
            const int panel0 = vcl::toDevice(50, s0);
            ASSERT_EQ(vcl::pixelRatio(&f), s0);
            EXPECT_EQ(f.Image3->pixelGeometry(), vcl::toDevice(storedPlace, s0))
                << "the stored place at the drawing screen's scale";

            // A selection (units) and its pixels in the drawing layer.
            const QPoint selFrom(120, 110), selTo(170, 140);
            auto cutPixels = [&](double s, int panel) {
                const QPoint a = vcl::deviceAt(QPointF(selFrom), s) - QPoint(panel, 0);
                const QPoint b = vcl::deviceAt(QPointF(selTo), s) - QPoint(panel, 0);
                return part(f.Image1->picture(), QRect(a, b - QPoint(1, 1)));
            };
            imaging::Raster cut;
            QRect placedBefore;
            if (r.state != Drawing) f.SpeedButton10->click();
            const bool placedFirst = r.state == CutOutUp || r.state == CutOutFixed;
            if (r.state == CutMade || placedFirst) {
                windowDrag(&f, selFrom, selTo);
                cut = cutPixels(s0, panel0);
                ASSERT_TRUE(f.RFLG2);
                ASSERT_EQ(f.Image3->picture(), cut);
            }
            if (placedFirst) {
                QTest::mouseClick(f.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(200, 150));
                ASSERT_TRUE(f.Image3->isVisible());
                placedBefore = f.Image3->pixelGeometry();
                ASSERT_EQ(placedBefore.topLeft(),
                          vcl::deviceAt(QPointF(200, 150), s0) - QPoint(panel0, 0));
            }
            if (r.state == CutOutFixed) {
                f.SpeedButton2->click();  // 赤 fixes it into the picture
                ASSERT_FALSE(f.Image3->isVisible());
            }

            ASSERT_TRUE(testing_support::setOffscreenScreens(without(gone)));
            QScreen* now = QGuiApplication::primaryScreen();
            ASSERT_NE(now, nullptr);
            ASSERT_NE(now->name(), gone);
            ASSERT_EQ(f.screen(), now);
            const double s1 = now->devicePixelRatio();
            ASSERT_NE(s1, s0) << "the drawing changed scale";
            ASSERT_EQ(vcl::pixelRatio(&f), s1);
            const int panel1 = vcl::toDevice(50, s1);
            const QSize device = devicePixels(now);

            // The picture's shift: both layers start where the new panel ends, and
            // their widgets cover those device pixels at the new scale.
            EXPECT_EQ(f.panelDeviceWidth(), panel1);
            for (const vcl::Image* layer : {f.Image1, f.Image2}) {
                EXPECT_EQ(layer->pixelGeometry(),
                          QRect(panel1, 0, device.width() - panel1, device.height()));
                EXPECT_EQ(layer->geometry(), vcl::unitsCovering(layer->pixelGeometry(), s1));
            }
            // The cut-out layer's widget covers its place at the new scale.
            auto cutOutWhereSeen = [&] {
                EXPECT_EQ(f.Image3->geometry(), vcl::unitsCovering(f.Image3->pixelGeometry(), s1));
            };
            cutOutWhereSeen();
            if (r.state == Drawing || r.state == CutMode) {
                EXPECT_EQ(f.Image3->pixelGeometry(), vcl::toDevice(storedPlace, s1))
                    << "the stored place at the new scale";
            }

            // The cut-out, placed or already up: where it is seen on the screen.
            auto shownAt = [&](QPoint corner) {
                const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(shot.size(), device);
                const imaging::Raster& c = f.Image3->picture();
                const QPoint last(c.width() - 1, c.height() - 1);
                EXPECT_EQ(shot.pixel(corner), rgbOf(c.pixel(0, 0)));
                EXPECT_EQ(shot.pixel(corner + last), rgbOf(c.pixel(last.x(), last.y())));
            };
            if (r.state == CutMode) {
                windowDrag(&f, selFrom, selTo);
                cut = cutPixels(s1, panel1);
                ASSERT_TRUE(f.RFLG2);
                EXPECT_EQ(f.Image3->picture(), cut) << "the selection under the pointer";
            }
            if (r.state == CutMode || r.state == CutMade) {
                const QPoint press(300, 250);
                QTest::mouseClick(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, press);
                ASSERT_TRUE(f.Image3->isVisible());
                const QPoint layerPress = vcl::deviceAt(QPointF(press), s1) - QPoint(panel1, 0);
                EXPECT_EQ(f.Image3->pixelGeometry(),
                          QRect(layerPress, QSize(cut.width(), cut.height())))
                    << "a new panel's width left of the press";
                cutOutWhereSeen();
                shownAt(layerPress);
            }
            if (r.state == CutOutFixed) {
                f.undo();  // the cut-out comes back, over the picture pixels it covered
                ASSERT_TRUE(f.RFLG2);
            }
            if (placedFirst) {
                // The picture moved right by the panels' difference; the cut-out with it.
                const QRect place = placedBefore.translated(panel1 - panel0, 0);
                EXPECT_EQ(f.Image3->pixelGeometry(), place);
                cutOutWhereSeen();
                EXPECT_TRUE(f.Image3->isVisible());
                EXPECT_EQ(f.Image3->picture(), cut) << "not resampled";
                shownAt(place.topLeft());
                // It takes the pointer where it is seen: a drag from its middle
                // moves it by as much as the pointer went.
                const QPoint grip = vcl::toUnits(place.center(), s1).toPoint();
                const QPoint by(30, 20);
                QTest::mousePress(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, grip);
                QTest::mouseMove(f.windowHandle(), grip + by);
                QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, grip + by);
                EXPECT_EQ(f.Image3->pixelGeometry(), place.translated(vcl::toDevice(by, s1)));
            }
            if (f.RFLG2) f.SpeedButton12->click();  // イメージクリア

            // Chalk 1:1 under the pointer, on the screen too.
            const QPoint from(300, 200), to(360, 200);
            windowDrag(&f, from, to);
            const QPoint mid = vcl::deviceAt(QPointF((from + to) / 2), s1);
            EXPECT_EQ(f.Image1->picture().pixel(mid.x() - panel1, mid.y()),
                      imaging::toPixel(imaging::clRed));
            const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(shot.pixel(mid), rgbOf(imaging::toPixel(imaging::clRed)));
            // The dead strip is the new panel's width of the layer.
            const imaging::Raster before = f.Image1->picture();
            drag(f.Image1, QPoint(panel1 - 1, 400), QPoint(panel1 - 1, 440));
            EXPECT_EQ(f.Image1->picture(), before) << "inside the dead strip";
            drag(f.Image1, QPoint(panel1, 400), QPoint(panel1, 440));
            EXPECT_EQ(f.Image1->picture().pixel(panel1, 420), imaging::toPixel(imaging::clRed));

            f.SpeedButton1->click();  // 戻る
        });
        d.form1.SpeedButton8->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !d.form25.isVisible(); }, 5000));
        EXPECT_TRUE(d.form1.isVisible());
        EXPECT_TRUE(platform::onAScreen(d.form1.frameGeometry().center()));
    }
}

// The drawing moved to a screen of another height keeps its layers as they were:
// the see-through colour's marker still goes into the layer's own bottom-left
// corner, so 透明化 and the eraser set the colour there, and nothing else of the
// picture changes.
TEST(ScreensComeAndGo, ThePaletteSetsTheSeeThroughColourAfterTheMove) {
    ASSERT_NE(otherScreen(), nullptr);
    for (const bool projectorGoes : {true, false}) {
        SCOPED_TRACE(projectorGoes ? "projector unplugged" : "the laptop's lid closed");
        testing_support::RestoreScreens restore;
        Desk d;
        QScreen* start = projectorGoes ? d.other : d.primary;
        const QString gone = start->name();
        d.showLauncherOn(start, QPoint(30, 40));
        bool ran = false;
        testing_support::whenShown(&d.form25, [&] {
            ran = true;
            overlay::TForm25& f = d.form25;
            drag(f.Image1, QPoint(200, 150), QPoint(260, 150));
            ASSERT_TRUE(testing_support::setOffscreenScreens(without(gone)));
            ASSERT_EQ(f.screen(), QGuiApplication::primaryScreen());
            const imaging::Raster& layer = f.Image1->picture();
            ASSERT_NE(layer.height(), f.Image1->pixelGeometry().height())
                << "the layer keeps the height of the screen it was frozen on";
            const int h = layer.height();
            for (const auto& [button, colour] :
                 {std::pair{&overlay::TForm25::SpeedButton9Click, imaging::clRed},
                  std::pair{&overlay::TForm25::SpeedButton8Click, imaging::clSilver}}) {
                const imaging::Raster before = layer;
                (f.*button)();
                EXPECT_EQ(layer.pixel(0, h - 1), imaging::toPixel(colour));
                int changed = 0;
                for (int y = 0; y < h - 32; ++y)
                    for (int x = 0; x < layer.width(); ++x)
                        changed += !(layer.pixel(x, y) == before.pixel(x, y));
                EXPECT_EQ(changed, 0) << "pixels changed away from the corner";
            }
            f.SpeedButton1->click();  // 戻る
        });
        d.form1.SpeedButton8->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !d.form25.isVisible(); }, 5000));
    }
}

// The screens put back after each of the cases above: the laptop primary again, the
// projector beside it, as the layout file has them.
TEST(ScreensComeAndGo, TheLayoutIsBackAfterwards) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(QGuiApplication::primaryScreen()->name(), QStringLiteral("LAPTOP"));
    EXPECT_EQ(otherScreen()->name(), QStringLiteral("PROJECTOR"));
}

}  // namespace
