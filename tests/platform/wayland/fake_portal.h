// A stand-in for the desktop's screenshot portal on a private session bus: it owns
// org.freedesktop.portal.Desktop on a connection of its own and answers each
// Screenshot request as the test scripts it.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace testing_support {

class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
  public:
    enum class Reply {
        Answer,     // the request object, then the Response signal on it
        OtherPath,  // as old portals: a request object of its own choice
        NoAnswer,   // the request object, and never a Response
        Deny,       // a D-Bus error (access denied) instead of a request object
    };

    // Takes the portal's name; `exportScreenshot` false leaves the name without
    // the screenshot interface.
    explicit FakePortal(bool exportScreenshot = true);
    ~FakePortal() override;

    bool ok() const { return ok_; }

    // The script.
    Reply reply = Reply::Answer;
    uint code = 0;        // the Response's code
    QString uri;          // the Response's "uri", left out when empty
    int answerDelay = 0;  // ms between the request and the Response
    // Runs when a request comes in, before the answer is on its way (to write the
    // picture's file, say).
    std::function<void()> onRequest;

    // The options of every request received, in order, and when each request came
    // and each Response went (ms since the epoch, the wall clock).
    std::vector<QVariantMap> requests;
    std::vector<qint64> requestedAt;
    std::vector<qint64> answeredAt;

    // Sends a Response now on the request object of the last request.
    void answerNow();

  public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options);

  private:
    QDBusConnection bus_;
    bool ok_ = false;
    QString lastPath_;
};

}  // namespace testing_support
