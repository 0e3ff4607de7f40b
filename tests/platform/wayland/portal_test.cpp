// The screenshot portal from the program's side, against a stand-in portal on a
// private session bus (run under dbus-run-session with private_bus.conf): what
// each answer becomes, that the request is non-interactive and listened for on the
// right object, and that the picture's file never stays behind.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "fake_portal.h"
#include "platform/grab_failures.h"
#include "platform/platform.h"
#include "platform/wayland/portal_screenshot.h"
#include "support/raster_assertions.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::FakePortal;
using testing_support::samePixels;

const QSize kScreen(64, 48);

QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 59) & 0xFF, (x ^ y) * 5 & 0xFF));
    return image;
}

imaging::Raster asRaster(const QImage& image) {
    imaging::Raster r(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            r.setPixel(x, y,
                       {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                        static_cast<std::uint8_t>(qRed(c))});
        }
    return r;
}

struct PortalTest : ::testing::Test {
    QTemporaryDir dir;
    imaging::Raster got{kScreen.width(), kScreen.height()};
    // The whole screen, as the freeze asks for it.
    QString take(PortalScreenshot& portal, std::chrono::milliseconds answerTime) {
        return portal.take(kScreen, QPoint(0, 0), 0, 0, got, answerTime);
    }
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QString writePicture(QSize size, const char* name = "shot.png") const {
        const QString path = file(name);
        EXPECT_TRUE(pattern(size).save(path, "PNG"));
        return path;
    }
    static QString uriOf(const QString& path) { return QUrl::fromLocalFile(path).toString(); }
};

TEST_F(PortalTest, WithoutAPortalTheGrabFailsAtOnce) {
    PortalScreenshot portal(QDBusConnection::sessionBus());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(take(portal, 10s), grab_failures::noPortal());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no waiting for an answer";
}

TEST_F(PortalTest, APortalWithoutScreenshotsIsNoPortal) {
    FakePortal fake(/*exportScreenshot=*/false);
    ASSERT_TRUE(fake.ok());
    PortalScreenshot portal(QDBusConnection::sessionBus());
    EXPECT_EQ(take(portal, 10s), grab_failures::noPortal());
}

TEST_F(PortalTest, ThePictureIsReadAndItsFileRemoved) {
    FakePortal fake;
    ASSERT_TRUE(fake.ok());
    const QString path = writePicture(kScreen);
    fake.uri = uriOf(path);
    fake.answerDelay = 50;
    // The program's other events go on during the wait.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });

    PortalScreenshot portal(QDBusConnection::sessionBus());
    const QString failure = take(portal, 10s);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(samePixels(got, asRaster(pattern(kScreen))));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(timerRan);

    ASSERT_EQ(fake.requests.size(), 1u);
    const QVariantMap& options = fake.requests[0];
    EXPECT_EQ(options.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(options.value(QStringLiteral("handle_token")).toString().isEmpty());

    // A second request has a token of its own and works the same.
    const QString again = writePicture(kScreen, "again.png");
    fake.uri = uriOf(again);
    EXPECT_TRUE(take(portal, 10s).isEmpty());
    EXPECT_FALSE(QFile::exists(again));
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_NE(fake.requests[1].value(QStringLiteral("handle_token")),
              fake.requests[0].value(QStringLiteral("handle_token")));
}

// A portal that writes every picture under the same name: from the second request
// on, the file is read while the portal still writes it.
TEST_F(PortalTest, APictureUnderTheNameOfTheLastIsReadWhileItIsWritten) {
    FakePortal fake;
    ASSERT_TRUE(fake.ok());
    const QString path = file("out.png");
    fake.uri = uriOf(path);
    fake.answerDelay = 20;
    QImage picture = pattern(kScreen);
    fake.onRequest = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
        ASSERT_NE(f, nullptr);
        for (qsizetype at = 0; at < bytes.size(); at += 300) {
            std::fwrite(bytes.constData() + at, 1,
                        static_cast<std::size_t>(std::min<qsizetype>(300, bytes.size() - at)), f);
            std::fflush(f);
            std::this_thread::sleep_for(1ms);
        }
        std::fclose(f);
    };

    PortalScreenshot portal(QDBusConnection::sessionBus());
    ASSERT_TRUE(take(portal, 10s).isEmpty());
    EXPECT_EQ(portal.followedReads(), 0u) << "the name is known only from the first answer";
    EXPECT_TRUE(samePixels(got, asRaster(picture)));
    EXPECT_FALSE(QFile::exists(path));

    for (int i = 1; i <= 2; ++i) {
        picture = pattern(kScreen).mirrored(i == 1, i == 2);
        const QString failure = take(portal, 10s);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(portal.followedReads(), static_cast<unsigned>(i));
        EXPECT_TRUE(samePixels(got, asRaster(picture))) << i;
        EXPECT_FALSE(QFile::exists(path));
    }

    // Another name in the answer: read the ordinary way.
    const QString other = writePicture(kScreen, "other.png");
    fake.uri = uriOf(other);
    fake.onRequest = nullptr;
    ASSERT_TRUE(take(portal, 10s).isEmpty());
    EXPECT_EQ(portal.followedReads(), 2u);
    EXPECT_TRUE(samePixels(got, asRaster(pattern(kScreen))));
    EXPECT_FALSE(QFile::exists(other));
}

// Every answer that holds no usable picture, with the text the user reads; a file
// the answer names goes in every case.
TEST_F(PortalTest, AnswersWithoutAUsablePictureSayWhy) {
    struct Row {
        const char* name;
        FakePortal::Reply reply;
        uint code;
        const char* file;  // written as a picture of `size`, or as text when size is empty
        QSize size;
        QString failure;
    };
    const std::vector<Row> rows = {
        {"the desktop could not make its picture, twice",
         FakePortal::Reply::Answer,
         1,
         nullptr,
         {},
         grab_failures::notTaken()},
        {"the desktop said no",
         FakePortal::Reply::Answer,
         2,
         nullptr,
         {},
         grab_failures::refused()},
        {"refused with a picture", FakePortal::Reply::Answer, 2, "r.png", kScreen,
         grab_failures::refused()},
        {"access denied", FakePortal::Reply::Deny, 0, nullptr, {}, grab_failures::refused()},
        {"no uri", FakePortal::Reply::Answer, 0, nullptr, {}, grab_failures::unreadable()},
        {"not a picture",
         FakePortal::Reply::Answer,
         0,
         "text.png",
         {},
         grab_failures::unreadable()},
        {"too small", FakePortal::Reply::Answer, 0, "small.png", QSize(32, 48),
         grab_failures::wrongSize(32, 48, 64, 48)},
        {"too tall", FakePortal::Reply::Answer, 0, "tall.png", QSize(64, 49),
         grab_failures::wrongSize(64, 49, 64, 48)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePortal fake;
        ASSERT_TRUE(fake.ok());
        fake.reply = row.reply;
        fake.code = row.code;
        QString path;
        if (row.file != nullptr) {
            if (row.size.isEmpty()) {
                path = file(row.file);
                QFile text(path);
                ASSERT_TRUE(text.open(QIODevice::WriteOnly));
                text.write("no picture here");
            } else {
                path = writePicture(row.size, row.file);
            }
            fake.uri = uriOf(path);
        }
        PortalScreenshot portal(QDBusConnection::sessionBus());
        const QString failure = take(portal, 10s);
        EXPECT_EQ(failure, row.failure) << failure.toStdString();
        if (!path.isEmpty()) {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

// What a long wait tells its listener, in order; it may act when the wait starts.
struct Listener : GrabWaitListener {
    std::vector<std::string> heard;
    std::function<void()> onStart;
    void grabWaitStarted() override {
        heard.emplace_back("started");
        if (onStart) onStart();
    }
    void grabWaitEnded() override { heard.emplace_back("ended"); }
};

// Waits until the wall clock is early in a second, so that the second of an answer
// that comes at once is known to end about a second later.
void startEarlyInASecond() {
    while (QDateTime::currentMSecsSinceEpoch() % 1000 > 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// An answer without a picture that is no refusal is asked once more, and only once,
// after the second of that answer has passed (KDE names its pictures by the second:
// two requests within one second share a name); a refusal is not asked again; the
// second request is never made past the longest wait, nor after a cancel.
TEST_F(PortalTest, AFailedAnswerThatIsNoRefusalIsAskedOnceMoreInTheNextSecond) {
    enum class File { None, Picture, Gone };
    struct Answer {
        uint code;
        File file;
    };
    struct Row {
        const char* name;
        std::vector<Answer> script;  // the answer to each request, in order
        std::chrono::milliseconds answerTime;
        bool cancelAtNotice;  // cancels the take when the listener hears of the wait
        QString failure;      // empty: the picture is read
        std::size_t requests;
    };
    const Answer notMade{1, File::None}, picture{0, File::Picture}, gone{0, File::Gone},
        refusal{2, File::None};
    const std::vector<Row> rows = {
        {"not made, then made", {notMade, picture, picture}, 10s, false, {}, 2},
        {"not made twice", {notMade, notMade, picture}, 10s, false, grab_failures::notTaken(), 2},
        {"its file gone, then there", {gone, picture, picture}, 10s, false, {}, 2},
        {"its file gone twice", {gone, gone, picture}, 10s, false, grab_failures::unreadable(), 2},
        {"not made, then refused", {notMade, refusal}, 10s, false, grab_failures::refused(), 2},
        {"refused", {refusal, picture}, 10s, false, grab_failures::refused(), 1},
        {"not made, no time for the next second",
         {notMade, picture},
         500ms,
         false,
         grab_failures::notTaken(),
         1},
        {"not made, cancelled before the next second",
         {notMade, picture},
         10s,
         true,
         grab_failures::cancelled(),
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePortal fake;
        ASSERT_TRUE(fake.ok());
        std::vector<QString> files;
        fake.onRequest = [&] {
            const std::size_t i = fake.requests.size() - 1;
            const Answer a = row.script.at(std::min(i, row.script.size() - 1));
            fake.code = a.code;
            const std::string name = "shot" + std::to_string(i) + ".png";
            fake.uri.clear();
            if (a.file == File::Picture) {
                files.push_back(writePicture(kScreen, name.c_str()));
                fake.uri = uriOf(files.back());
            } else if (a.file == File::Gone) {
                fake.uri = uriOf(file(name.c_str()));
            }
        };
        PortalScreenshot portal(QDBusConnection::sessionBus());
        Listener listener;
        if (row.cancelAtNotice) {
            portal.setWaitListener(&listener);
            // Past the first answer (at once), within the wait for the next second.
            portal.setNoticeTime(300ms);
            listener.onStart = [&] { QTimer::singleShot(0, [&] { portal.cancel(); }); };
        }
        startEarlyInASecond();
        const auto started = std::chrono::steady_clock::now();
        const QString failure = take(portal, row.answerTime);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(failure, row.failure) << failure.toStdString();
        ASSERT_EQ(fake.requests.size(), row.requests);
        if (row.requests == 2) {
            ASSERT_GE(fake.answeredAt.size(), 1u);
            EXPECT_GT(fake.requestedAt[1] / 1000, fake.answeredAt[0] / 1000)
                << "asked again within the second of the failed answer";
            EXPECT_NE(fake.requests[1].value(QStringLiteral("handle_token")),
                      fake.requests[0].value(QStringLiteral("handle_token")));
            EXPECT_LT(took, 5s);
        }
        EXPECT_LT(took, row.answerTime + 1s) << "the longest wait holds for both requests";
        if (row.failure.isEmpty()) {
            EXPECT_TRUE(samePixels(got, asRaster(pattern(kScreen))));
        }
        if (row.cancelAtNotice) {
            EXPECT_EQ(listener.heard, (std::vector<std::string>{"started", "ended"}));
            EXPECT_TRUE(portal.cancelled());
        }
        for (const QString& f : files) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    }
}

// A portal that does not answer in time: the grab fails with its text; when the
// picture comes after all, its file is removed.
TEST_F(PortalTest, ALateAnswerOnlyRemovesThePicture) {
    FakePortal fake;
    ASSERT_TRUE(fake.ok());
    fake.reply = FakePortal::Reply::NoAnswer;
    const QString path = writePicture(kScreen);
    fake.uri = uriOf(path);
    PortalScreenshot portal(QDBusConnection::sessionBus());
    EXPECT_EQ(take(portal, 300ms), grab_failures::answerTooLate(1));
    EXPECT_TRUE(QFile::exists(path));

    fake.answerNow();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (QFile::exists(path) && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(path));
}

// An answer that keeps the user waiting: the listener hears of the wait after the
// notice time and of its end before take returns, however it ends (a picture, a
// refusal at once, the longest wait reached, a cancel at once); a quick answer
// tells nothing.
TEST_F(PortalTest, ALongWaitIsToldAndEndsHoweverItEnds) {
    struct Row {
        const char* name;
        FakePortal::Reply reply;
        uint code;
        int answerDelay;  // ms
        std::chrono::milliseconds answerTime;
        bool cancel;      // 150 ms after the listener heard of the wait
        QString failure;  // empty: the picture is read
        std::vector<std::string> heard;
        std::chrono::milliseconds within;  // take returns within this
    };
    const std::vector<std::string> both = {"started", "ended"};
    const std::vector<Row> rows = {
        {"a quick answer", FakePortal::Reply::Answer, 0, 0, 10s, false, {}, {}, 5s},
        {"granted after the notice", FakePortal::Reply::Answer, 0, 700, 10s, false, {}, both, 5s},
        {"refused after the notice", FakePortal::Reply::Answer, 2, 700, 10s, false,
         grab_failures::refused(), both, 5s},
        {"no answer within the longest wait", FakePortal::Reply::NoAnswer, 0, 0, 1200ms, false,
         grab_failures::answerTooLate(2), both, 6s},
        {"cancelled during the wait", FakePortal::Reply::NoAnswer, 0, 0, 20s, true,
         grab_failures::cancelled(), both, 5s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePortal fake;
        ASSERT_TRUE(fake.ok());
        fake.reply = row.reply;
        fake.code = row.code;
        fake.answerDelay = row.answerDelay;
        const QString path = writePicture(kScreen);
        fake.uri = uriOf(path);
        PortalScreenshot portal(QDBusConnection::sessionBus());
        Listener listener;
        portal.setWaitListener(&listener);
        portal.setNoticeTime(row.name == std::string("a quick answer") ? 3s : 200ms);
        bool startedBeforeNotice = false;
        const auto started = std::chrono::steady_clock::now();
        listener.onStart = [&] {
            // (A timer may fire a little early; far before its time is a fault.)
            startedBeforeNotice = std::chrono::steady_clock::now() - started < 180ms;
            if (row.cancel) QTimer::singleShot(150, [&] { portal.cancel(); });
        };
        const QString failure = take(portal, row.answerTime);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(failure, row.failure) << failure.toStdString();
        EXPECT_EQ(listener.heard, row.heard);
        EXPECT_FALSE(startedBeforeNotice);
        EXPECT_LT(took, row.within);
        EXPECT_EQ(portal.cancelled(), row.cancel);
        if (row.failure.isEmpty()) {
            EXPECT_TRUE(samePixels(got, asRaster(pattern(kScreen))));
        }
    }
}

// A cancelled wait leaves no picture behind when the answer comes after all, a
// cancel outside a take does nothing, and the next take works.
TEST_F(PortalTest, ACancelledWaitLeavesNothingBehind) {
    FakePortal fake;
    ASSERT_TRUE(fake.ok());
    fake.reply = FakePortal::Reply::NoAnswer;
    const QString path = writePicture(kScreen);
    fake.uri = uriOf(path);
    PortalScreenshot portal(QDBusConnection::sessionBus());
    Listener listener;
    portal.setWaitListener(&listener);
    portal.setNoticeTime(50ms);
    listener.onStart = [&] { QTimer::singleShot(0, [&] { portal.cancel(); }); };
    EXPECT_EQ(take(portal, 20s), grab_failures::cancelled());

    fake.answerNow();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (QFile::exists(path) && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(path)) << "the late picture stayed";

    portal.cancel();
    listener.onStart = nullptr;
    fake.reply = FakePortal::Reply::Answer;
    const QString again = writePicture(kScreen, "again.png");
    fake.uri = uriOf(again);
    const QString failure = take(portal, 10s);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_FALSE(portal.cancelled());
    EXPECT_TRUE(samePixels(got, asRaster(pattern(kScreen))));
}

// Older portals answer on a request object of their own choosing, named in the
// reply to the call.
TEST_F(PortalTest, AnAnswerOnTheObjectThePortalChoseIsHeard) {
    FakePortal fake;
    ASSERT_TRUE(fake.ok());
    fake.reply = FakePortal::Reply::OtherPath;
    fake.answerDelay = 100;
    const QString path = writePicture(kScreen);
    fake.uri = uriOf(path);
    PortalScreenshot portal(QDBusConnection::sessionBus());
    const QString failure = take(portal, 10s);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(samePixels(got, asRaster(pattern(kScreen))));
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
