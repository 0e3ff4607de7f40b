#include "platform/wayland/portal_screenshot.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>

#include "codecs/png_fast.h"
#include "codecs/png_follow.h"
#include "platform/grab_failures.h"
#include "platform/platform.h"
#include "platform/wayland/screen_picture.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The longest wait for the part of a followed file still unread at the answer.
constexpr std::chrono::milliseconds kRestOfTheFile{2000};

// The portal's answer to one request: the Response signal on the request's object.
class Answer : public QObject {
    Q_OBJECT
  public:
    Answer(QDBusConnection bus, QString path) : bus_(std::move(bus)), path_(std::move(path)) {
        listening_ = bus_.connect(kService, path_, kRequest, QStringLiteral("Response"), this,
                                  SLOT(onResponse(uint, QVariantMap)));
    }
    ~Answer() override { stopListening(); }

    bool listening() const { return listening_; }
    bool arrived() const { return arrived_; }
    uint code() const { return code_; }
    const QVariantMap& results() const { return results_; }
    const QString& path() const { return path_; }

    // Called when the answer is in: quits the wait.
    QEventLoop* loop = nullptr;
    // Nobody waits any more: a picture that still arrives is only removed.
    bool late = false;

    void stopListening() {
        if (!listening_) return;
        bus_.disconnect(kService, path_, kRequest, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
        listening_ = false;
    }

  public slots:
    void onResponse(uint code, const QVariantMap& results) {
        if (arrived_) return;
        arrived_ = true;
        code_ = code;
        results_ = results;
        if (late) {
            removePictureFile(results_);
            stopListening();
            deleteLater();
            return;
        }
        if (loop != nullptr) loop->quit();
    }

  public:
    // The local file that the answer names, if any.
    static QString pictureFile(const QVariantMap& results) {
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        return uri.isLocalFile() ? uri.toLocalFile() : QString();
    }
    static void removePictureFile(const QVariantMap& results) {
        const QString file = pictureFile(results);
        if (!file.isEmpty()) QFile::remove(file);
    }

  private:
    QDBusConnection bus_;
    QString path_;
    bool listening_ = false;
    bool arrived_ = false;
    uint code_ = 2;
    QVariantMap results_;
};

// The request object a portal makes for a token: /org/freedesktop/portal/desktop/
// request/<our unique bus name without ':', '.' as '_'>/<token>.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString failureForCallError(const QDBusError& error, std::chrono::milliseconds answerTime) {
    switch (error.type()) {
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return grab_failures::answerTooLate(
                static_cast<int>((answerTime.count() + 999) / 1000));
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::NotSupported:
            return grab_failures::noPortal();
        case QDBusError::AccessDenied:
            return grab_failures::refused();
        default:
            // Also a bus that is gone, or a portal that never replied.
            return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                       ? grab_failures::noPortal()
                       : grab_failures::noAnswer();
    }
}

}  // namespace

PortalScreenshot::PortalScreenshot(QDBusConnection bus)
    : bus_(std::move(bus)), lateAnswers_(std::make_unique<QObject>()) {}

PortalScreenshot::~PortalScreenshot() = default;

void PortalScreenshot::cancel() {
    if (waiting_ == nullptr) return;
    cancelled_ = true;
    waiting_->quit();
}

struct PortalScreenshot::Attempt {
    QString failure;  // empty: the picture is read
    // Worth asking once more: the failure may pass (no refusal).
    bool again = false;
    // The second (since the epoch) in which the answer came.
    qint64 answeredIn = 0;
};

template <typename Over>
bool PortalScreenshot::waitIn(QEventLoop& loop, Over over, Clock::time_point until) {
    const auto left = [](Clock::time_point t) {
        return std::chrono::milliseconds(std::max<std::int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count()));
    };
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    deadline.start(left(until));
    // An answer that keeps the user waiting: tell the listener, and let the user's
    // input through from then on (a click that cancels, say).
    bool noticeDue = false;
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, &loop, [&] {
        noticeDue = true;
        loop.quit();
    });
    if (listener_ != nullptr && !told_) notice.start(left(noticeAt_));

    waiting_ = &loop;
    QEventLoop::ProcessEventsFlags flags =
        told_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    while (!over() && !timedOut && !cancelled_) {
        loop.exec(flags);
        if (noticeDue && !told_ && !over()) {
            told_ = true;
            flags = QEventLoop::AllEvents;
            listener_->grabWaitStarted();
        }
    }
    waiting_ = nullptr;
    return over();
}

PortalScreenshot::Attempt PortalScreenshot::ask(QSize expected, QPoint origin, int left, int top,
                                                imaging::Raster& into, Clock::time_point deadline,
                                                std::chrono::milliseconds answerTime) {
    const QString token = QStringLiteral("screenchalk%1_%2")
                              .arg(++requests_)
                              .arg(QRandomGenerator::global()->generate());
    // Listening starts before the request is made: the answer may come at once.
    auto answer = std::make_unique<Answer>(bus_, requestPath(bus_, token));
    // A file of that name appearing from now on is read while it is written.
    std::unique_ptr<codecs::PngFollower> follower;
    if (!lastPicture_.isEmpty())
        follower =
            std::make_unique<codecs::PngFollower>(lastPicture_, expected, origin, left, top, into);

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kScreenshot, QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    const auto callTime = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int callTimeout =
        static_cast<int>(std::clamp<std::int64_t>(callTime.count(), 1, INT32_MAX));
    QDBusPendingCallWatcher reply(bus_.asyncCall(call, callTimeout));

    QEventLoop loop;
    answer->loop = &loop;
    QString callFailure;
    QObject::connect(&reply, &QDBusPendingCallWatcher::finished, &loop, [&] {
        if (reply.isError()) {
            callFailure = failureForCallError(reply.error(), answerTime);
            loop.quit();
            return;
        }
        // Portals older than the handle_token convention answer on another object.
        const QString path = reply.reply().arguments().value(0).value<QDBusObjectPath>().path();
        if (!path.isEmpty() && path != answer->path() && !answer->arrived()) {
            answer = std::make_unique<Answer>(bus_, path);
            answer->loop = &loop;
        }
    });
    waitIn(
        loop, [&] { return answer->arrived() || !callFailure.isEmpty(); }, deadline);
    answer->loop = nullptr;

    if (cancelled_ && !answer->arrived()) {
        // Should the picture still come, its file goes.
        answer->late = true;
        answer.release()->setParent(lateAnswers_.get());
        return {grab_failures::cancelled()};
    }
    if (cancelled_) {
        answer->stopListening();
        Answer::removePictureFile(answer->results());
        return {grab_failures::cancelled()};
    }
    if (!callFailure.isEmpty()) return {callFailure};
    if (!answer->arrived()) {
        // Given up; should the picture still come, its file goes.
        answer->late = true;
        answer.release()->setParent(lateAnswers_.get());
        return {grab_failures::answerTooLate(static_cast<int>((answerTime.count() + 999) / 1000))};
    }
    answer->stopListening();
    const qint64 answeredIn = QDateTime::currentSecsSinceEpoch();
    if (answer->code() != 0) {
        Answer::removePictureFile(answer->results());
        // 2: the user or the desktop said no (GNOME's question, a stored refusal).
        // 1 means "cancelled by the user", yet a non-interactive request has no one to
        // cancel it: KDE's portal answers so when its picture could not be made.
        if (answer->code() == 2) return {grab_failures::refused()};
        return {grab_failures::notTaken(), true, answeredIn};
    }

    const QString file = Answer::pictureFile(answer->results());
    if (file.isEmpty()) return {grab_failures::unreadable()};
    lastPicture_ = file;
    // The file is complete now; the follower has most of it already.
    if (follower && follower->path() == file && follower->finish(kRestOfTheFile)) {
        ++followedReads_;
        lastPictureSize_ = follower->pictureSize();
        QFile::remove(file);
        return {};
    }
    follower.reset();
    const ScreenPictureRead read = readScreenPicture(file, expected, origin, left, top, into);
    QFile::remove(file);
    switch (read.outcome) {
        case ScreenPictureRead::Outcome::Read:
            lastPictureSize_ = read.size;
            return {};
        case ScreenPictureRead::Outcome::WrongSize:
            return {grab_failures::wrongSize(read.size.width(), read.size.height(),
                                             expected.width(), expected.height())};
        case ScreenPictureRead::Outcome::Unreadable:
            break;
    }
    // Gone or unreadable: another request within the same second may have taken the
    // name (KDE's portal names its pictures by the second).
    return {grab_failures::unreadable(), true, answeredIn};
}

QString PortalScreenshot::take(QSize expected, QPoint origin, int left, int top,
                               imaging::Raster& into, std::chrono::milliseconds answerTime) {
    // The decoding scratch made ready for this grab goes back however it ends: a
    // grab's memory is held only while grabbing.
    struct ScratchBack {
        ~ScratchBack() { codecs::forgetFastPngRead(); }
    } scratchBack;
    cancelled_ = false;
    if (QCoreApplication::instance() == nullptr || !bus_.isConnected())
        return grab_failures::noPortal();

    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + answerTime;
    noticeAt_ = started + noticeTime_;
    told_ = false;
    Attempt attempt;
    for (int n = 1;; ++n) {
        attempt = ask(expected, origin, left, top, into, deadline, answerTime);
        if (!attempt.again || n == kAttempts) break;
        // Once more when the clock has passed the second of that answer, so that a
        // portal that names its pictures by the second gives the next one a name of
        // its own; not when that is past the longest wait.
        const qint64 next = attempt.answeredIn + 1;
        const auto untilNext = std::chrono::milliseconds(
            std::max<qint64>(0, next * 1000 - QDateTime::currentMSecsSinceEpoch()));
        if (Clock::now() + untilNext >= deadline) break;
        QEventLoop pause;
        const auto inNext = [next] { return QDateTime::currentSecsSinceEpoch() >= next; };
        while (!inNext() && !cancelled_)
            waitIn(pause, inNext,
                   Clock::now() + std::chrono::milliseconds(std::max<qint64>(
                                      1, next * 1000 - QDateTime::currentMSecsSinceEpoch())));
        if (cancelled_) {
            attempt = {grab_failures::cancelled()};
            break;
        }
    }
    if (told_) listener_->grabWaitEnded();
    return attempt.failure;
}

}  // namespace platform

#include "portal_screenshot.moc"
