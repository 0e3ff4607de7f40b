// The launcher while a freeze waits for the desktop's screenshot portal, against a
// stand-in portal on a private session bus (run under dbus-run-session): an answer
// that keeps the user waiting brings the launcher back with a note beside it, a
// right press cancels, a refusal and an answer that never comes are reported, and
// a picture taken while the note was up is asked for again without it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <vector>

#include "overlay/tform25.h"
#include "platform/grab_failures.h"
#include "platform/wayland/fake_portal.h"
#include "platform/wayland/portal_screenshot.h"
#include "shell/tform1.h"
#include "shell/wait_note.h"
#include "support/fake_platform.h"
#include "support/modal.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakePlatform;
using testing_support::FakePortal;

// The test double's screen, read through the real portal client: each request
// makes the stand-in portal write the screen as a picture of a new name.
struct PortalPlatform : FakePlatform {
    using FakePlatform::FakePlatform;
    platform::PortalScreenshot portal{QDBusConnection::sessionBus()};
    std::chrono::milliseconds answerTime{20s};
    platform::GrabWaitListener* listener = nullptr;

    platform::GrabResult grabScreen(int left, int top, imaging::Raster& into) override {
        log.emplace_back("grab");
        portal.setWaitListener(listener);
        QString failure = portal.take(QSize(screen.width(), screen.height()), QPoint(0, 0), left,
                                      top, into, answerTime);
        return {std::move(failure), portal.cancelled()};
    }
    void setGrabWaitListener(platform::GrabWaitListener* l) override { listener = l; }
    void cancelGrab() override { portal.cancel(); }
};

QImage asImage(const imaging::Raster& r) {
    QImage image(r.width(), r.height(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const imaging::TRGBStr p = r.pixel(x, y);
            image.setPixel(x, y, qRgb(p.R, p.G, p.B));
        }
    return image;
}

shell::WaitNote* waitNote() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* note = qobject_cast<shell::WaitNote*>(w)) return note;
    return nullptr;
}
bool noteShown() {
    const shell::WaitNote* note = waitNote();
    return note != nullptr && note->isVisible();
}

struct Launcher {
    QTemporaryDir dir;
    FakePortal fakePortal;
    PortalPlatform fake{QGuiApplication::primaryScreen()->geometry().width(),
                        QGuiApplication::primaryScreen()->geometry().height()};
    shell::TForm1 form1{fake};
    overlay::TForm25 form25{fake, &form1};
    int pictures = 0;

    Launcher() {
        EXPECT_TRUE(fakePortal.ok());
        fake.portal.setNoticeTime(300ms);
        fakePortal.onRequest = [this] {
            const QString path = dir.filePath(QStringLiteral("Screenshot-%1.png").arg(++pictures));
            EXPECT_TRUE(asImage(fake.screen).save(path, "PNG"));
            fakePortal.uri = QUrl::fromLocalFile(path).toString();
        };
        form1.setOverlay(&form25);
        form1.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form1));
        form1.move(7, 0);
    }
};

// Runs `act` once, as soon as the note is on the screen (from within the wait).
void whenNoteShows(QObject* owner, std::function<void()> act) {
    auto* poll = new QTimer(owner);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (!noteShown()) return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

// How each way a wait ends leaves the launcher: a picture opens the overlay with
// the screen as it is (asked for again when the note was up), a refusal and an
// answer that never comes are reported with the launcher back, and nothing stays
// of the note.
TEST(LauncherWait, EachEndOfTheWaitLeavesTheLauncherAsItShould) {
    struct Row {
        const char* name;
        FakePortal::Reply reply;
        uint code;
        int answerDelay;
        std::chrono::milliseconds answerTime;
        bool noteSeen;
        bool overlay;
        std::vector<QString> errors;
        int requests;
    };
    const std::vector<Row> rows = {
        {"granted at once", FakePortal::Reply::Answer, 0, 0, 20s, false, true, {}, 1},
        {"granted after the note", FakePortal::Reply::Answer, 0, 1200, 20s, true, true, {}, 2},
        {"refused after the note",
         FakePortal::Reply::Answer,
         2,
         1200,
         20s,
         true,
         false,
         {platform::grab_failures::refused()},
         1},
        {"no answer",
         FakePortal::Reply::NoAnswer,
         0,
         0,
         1500ms,
         true,
         false,
         {platform::grab_failures::answerTooLate(2)},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Launcher l;
        l.fakePortal.reply = row.reply;
        l.fakePortal.code = row.code;
        l.fakePortal.answerDelay = row.answerDelay;
        l.fake.answerTime = row.answerTime;
        testing_support::paintPattern(l.fake.screen, 3);

        bool noteSeen = false;
        QPoint launcherDuringWait, noteAt;
        bool launcherShownDuringWait = false;
        QString noteText;
        whenNoteShows(&l.form1, [&] {
            noteSeen = true;
            launcherShownDuringWait = l.form1.isVisible();
            launcherDuringWait = l.form1.pos();
            noteAt = waitNote()->pos();
            noteText = waitNote()->text();
        });
        bool overlayShown = false;
        testing_support::whenShown(&l.form25, [&] {
            overlayShown = true;
            EXPECT_FALSE(noteShown()) << "the note is not frozen into the picture";
            EXPECT_EQ(l.form25.Image2->picture(), l.fake.screen);
            l.form25.SpeedButton1->click();  // 戻る
        });
        l.form1.Timer1Timer();

        EXPECT_EQ(noteSeen, row.noteSeen);
        if (row.noteSeen) {
            EXPECT_TRUE(launcherShownDuringWait) << "a right press needs the launcher";
            EXPECT_EQ(launcherDuringWait, QPoint(7, 0));
            EXPECT_EQ(noteAt, QPoint(l.form1.frameGeometry().right() + 1, 0));
            EXPECT_TRUE(noteText.contains(QString::fromUtf8("右クリックで中止")));
        }
        EXPECT_EQ(overlayShown, row.overlay);
        EXPECT_FALSE(l.form25.isVisible());
        EXPECT_FALSE(noteShown());
        EXPECT_EQ(l.fake.errors, row.errors);
        EXPECT_EQ(static_cast<int>(l.fakePortal.requests.size()), row.requests);
        EXPECT_TRUE(l.form1.isVisible());
        EXPECT_EQ(l.form1.pos(), QPoint(7, 0));
    }
}

// A right press on the launcher (on any of its buttons) or on the note ends the
// wait at once, with the countdown's beep: no overlay, no message, the launcher
// where it was. A left click during the wait starts nothing; after the cancel a
// start works as ever.
TEST(LauncherWait, ARightPressCancelsTheWait) {
    enum class Where { DrawNow, FiveSeconds, FifteenSeconds, Note };
    for (const Where where :
         {Where::DrawNow, Where::FiveSeconds, Where::FifteenSeconds, Where::Note}) {
        SCOPED_TRACE(static_cast<int>(where));
        Launcher l;
        l.fakePortal.reply = FakePortal::Reply::NoAnswer;
        bool countdownDuringWait = true;
        whenNoteShows(&l.form1, [&] {
            QTest::mouseClick(l.form1.SpeedButton2, Qt::LeftButton);
            countdownDuringWait = l.form1.Timer1.enabled();
            switch (where) {
                case Where::DrawNow:
                    QTest::mouseClick(l.form1.SpeedButton8, Qt::RightButton);
                    break;
                case Where::FiveSeconds:
                    QTest::mouseClick(l.form1.SpeedButton2, Qt::RightButton);
                    break;
                case Where::FifteenSeconds:
                    QTest::mouseClick(l.form1.SpeedButton3, Qt::RightButton);
                    break;
                case Where::Note:
                    QTest::mouseClick(waitNote(), Qt::LeftButton);  // not a cancel
                    QTest::mouseClick(waitNote(), Qt::RightButton);
                    break;
            }
        });
        bool overlayShown = false;
        testing_support::whenShown(&l.form25, [&] {
            overlayShown = true;
            l.form25.SpeedButton1->click();
        });
        const auto started = std::chrono::steady_clock::now();
        l.form1.Timer1Timer();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not the longest wait";

        EXPECT_FALSE(countdownDuringWait) << "a left click started a countdown";
        EXPECT_FALSE(overlayShown);
        EXPECT_TRUE(l.fake.errors.empty());
        EXPECT_EQ(l.fake.log, (std::vector<std::string>{"beep:info", "settle", "grab", "beep:ok"}));
        EXPECT_FALSE(noteShown());
        EXPECT_TRUE(l.form1.isVisible());
        EXPECT_EQ(l.form1.pos(), QPoint(7, 0));
        EXPECT_FALSE(l.form1.Timer1.enabled());

        // The next start: the portal answers now.
        l.fakePortal.reply = FakePortal::Reply::Answer;
        l.fake.log.clear();
        l.form1.Timer1Timer();
        EXPECT_TRUE(overlayShown);
        EXPECT_TRUE(l.fake.errors.empty());
        EXPECT_TRUE(l.form1.isVisible());
    }
}

}  // namespace
