#include "platform/wayland/portal_screenshot.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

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
    const int callTimeout = static_cast<int>(std::min<std::int64_t>(answerTime.count(), INT32_MAX));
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
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    deadline.start(answerTime);
    // An answer that keeps the user waiting: tell the listener, and let the user's
    // input through from then on (a click that cancels, say).
    bool noticeDue = false;
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, &loop, [&] {
        noticeDue = true;
        loop.quit();
    });
    if (listener_ != nullptr) notice.start(noticeTime_);

    waiting_ = &loop;
    bool told = false;
    QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents;
    const auto over = [&] {
        return answer->arrived() || !callFailure.isEmpty() || timedOut || cancelled_;
    };
    while (!over()) {
        loop.exec(flags);
        if (noticeDue && !told && !over()) {
            told = true;
            flags = QEventLoop::AllEvents;
            listener_->grabWaitStarted();
        }
    }
    waiting_ = nullptr;
    answer->loop = nullptr;
    if (told) listener_->grabWaitEnded();

    if (cancelled_ && !answer->arrived()) {
        // Should the picture still come, its file goes.
        answer->late = true;
        answer.release()->setParent(lateAnswers_.get());
        return grab_failures::cancelled();
    }
    if (cancelled_) {
        answer->stopListening();
        Answer::removePictureFile(answer->results());
        return grab_failures::cancelled();
    }
    if (!callFailure.isEmpty()) return callFailure;
    if (!answer->arrived()) {
        // Given up; should the picture still come, its file goes.
        answer->late = true;
        answer.release()->setParent(lateAnswers_.get());
        return grab_failures::answerTooLate(static_cast<int>((answerTime.count() + 999) / 1000));
    }
    answer->stopListening();
    if (answer->code() != 0) {
        Answer::removePictureFile(answer->results());
        return grab_failures::refused();
    }

    const QString file = Answer::pictureFile(answer->results());
    if (file.isEmpty()) return grab_failures::unreadable();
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
            return grab_failures::wrongSize(read.size.width(), read.size.height(), expected.width(),
                                            expected.height());
        case ScreenPictureRead::Outcome::Unreadable:
            break;
    }
    return grab_failures::unreadable();
}

}  // namespace platform

#include "portal_screenshot.moc"
