/*
 * Takes a screenshot through the desktop portal on the session bus. The portal answers in two
 * steps: the method's reply accepts the request, and a later Response signal carries the result
 * code and the file's address. A local event loop waits for that signal, then the file is loaded
 * and deleted. Static variables carry the request count and the second of the last shot from call
 * to call.
 */
#include "portal_shot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace e2e::wayland {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

class Response : public QObject {
    Q_OBJECT
  public:
    QEventLoop loop;
    // Tells an answer from a timeout, since both end the loop.
    bool arrived = false;
    uint code = 2;
    QString uri;
  public slots:
    void onResponse(uint c, const QVariantMap& results) {
        arrived = true;
        code = c;
        uri = results.value(QStringLiteral("uri")).toString();
        loop.quit();
    }
};

void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "e2e";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

}  // namespace

QImage portalShot(int timeoutMs) {
    ensureApplication();
    const char* desktop = std::getenv("SCREENCHALK_WAYLAND_DESKTOP");
    static qint64 lastSecond = 0;
    if (desktop != nullptr && std::strcmp(desktop, "kde") == 0)
        while (QDateTime::currentSecsSinceEpoch() <= lastSecond)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};
    static int count = 0;
    const QString token = QStringLiteral("e2e%1").arg(++count);
    QString sender = bus.baseService().mid(1);
    // The request path is built from the connection's name: ":1.42" becomes "1_42", giving
    // ".../request/1_42/e2e1" for the first shot.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    Response response;
    // Connected before the call, or a quick answer could be sent before anyone listens.
    bus.connect(kService, request, kRequest, QStringLiteral("Response"), &response,
                SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) return {};
    // The reply and the signal are each given `timeoutMs`: at the default the two waits can add up
    // to 40 seconds.
    QTimer::singleShot(timeoutMs, &response.loop, &QEventLoop::quit);
    if (!response.arrived) response.loop.exec();
    bus.disconnect(kService, request, kRequest, QStringLiteral("Response"), &response,
                   SLOT(onResponse(uint, QVariantMap)));
    // Noted before the result is checked, so a refused or unanswered shot also holds back the next
    // one on KDE.
    lastSecond = QDateTime::currentSecsSinceEpoch();
    if (!response.arrived || response.code != 0) return {};
    const QString file = QUrl(response.uri).toLocalFile();
    QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace e2e::wayland

#include "portal_shot.moc"
