/*
 * Answers a Screenshot call in two steps: the slot returns the path of a request object, then a
 * timer has answerNow emit the Response signal on it. The path passes between them in lastPath_,
 * so a newer request redirects a Response still pending. Both steps need a running Qt event loop.
 */
#include "fake_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QTimer>

namespace testing_support {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
}  // namespace

FakePortal::FakePortal(bool exportScreenshot)
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("fake-portal"))) {
    ok_ = bus_.isConnected() && bus_.registerService(kService);
    if (ok_ && exportScreenshot)
        ok_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
}

FakePortal::~FakePortal() {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(kService);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

QDBusObjectPath FakePortal::Screenshot(const QString&, const QVariantMap& options) {
    requests.push_back(options);
    requestedAt.push_back(QDateTime::currentMSecsSinceEpoch());
    // A denied call is still recorded, but it runs no onRequest, sends no Response and leaves
    // lastPath_ as it was.
    if (reply == Reply::Deny) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
        return {};
    }
    // The caller's unique bus name becomes a path element: ":1.42" gives "1_42".
    QString sender = message().service();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString token = reply == Reply::OtherPath
                              ? QStringLiteral("chosen_by_the_portal")
                              : options.value(QStringLiteral("handle_token")).toString();
    lastPath_ = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    if (onRequest) onRequest();
    // Even a delay of 0 waits for the event loop, so the slot returns its path before the Response
    // goes out.
    if (reply != Reply::NoAnswer) QTimer::singleShot(answerDelay, this, [this] { answerNow(); });
    return QDBusObjectPath(lastPath_);
}

void FakePortal::answerNow() {
    QDBusMessage signal = QDBusMessage::createSignal(
        lastPath_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    // code and uri are read only now, so onRequest can still set them for its own request.
    QVariantMap results;
    if (!uri.isEmpty()) results.insert(QStringLiteral("uri"), uri);
    signal << code << results;
    // Noted before sending, so the recorded time is not put after the signal's arrival.
    answeredAt.push_back(QDateTime::currentMSecsSinceEpoch());
    bus_.send(signal);
}

}  // namespace testing_support
