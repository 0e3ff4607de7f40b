// The screen through the desktop's screenshot portal (D-Bus service
// org.freedesktop.portal.Desktop, interface org.freedesktop.portal.Screenshot):
// on a Wayland desktop the only way a program may read the screen. The X server
// of such a desktop (XWayland) holds no picture of it.
#pragma once

#include <QDBusConnection>
#include <QPoint>
#include <QSize>
#include <QString>
#include <chrono>
#include <memory>

#include "imaging/raster.h"

class QObject;

namespace platform {

class PortalScreenshot {
  public:
    // The longest wait for an answer. GNOME asks the user once whether the program
    // may take screenshots, and the question waits for the user.
    static constexpr std::chrono::milliseconds kAnswerTime{120000};

    explicit PortalScreenshot(QDBusConnection bus);
    ~PortalScreenshot();
    PortalScreenshot(const PortalScreenshot&) = delete;
    PortalScreenshot& operator=(const PortalScreenshot&) = delete;

    // Asks for a picture of the whole desktop without asking the user to choose
    // anything (non-interactive) and waits for the answer, at most `answerTime`,
    // handling the program's other events meanwhile, but not user input. The
    // picture must fit a screen of `expected` size: that size, or the device pixels
    // of a scaled output, which are reduced to it (codecs::PictureRows). Its pixel
    // (0, 0) lies at `origin` on the screen. Its pixels at (left, top) go into `into` (already
    // sized), and its file is removed. A picture that arrives after the wait has ended is only
    // removed. Returns why there is no picture (a text for the user), or nothing.
    // Needs a running Qt application.
    QString take(QSize expected, QPoint origin, int left, int top, imaging::Raster& into,
                 std::chrono::milliseconds answerTime = kAnswerTime);

    // How many pictures were read while the portal was still writing them: from
    // the second request on, the file of the answer before is followed as it
    // grows (a portal that writes every picture under the same name).
    unsigned followedReads() const { return followedReads_; }

    // The size of the last picture read (the output's device pixels), or an invalid
    // size before the first.
    QSize lastPictureSize() const { return lastPictureSize_; }

  private:
    QDBusConnection bus_;
    // Parent of the waits given up on, which still remove their picture's file.
    std::unique_ptr<QObject> lateAnswers_;
    unsigned requests_ = 0;
    QString lastPicture_;
    unsigned followedReads_ = 0;
    QSize lastPictureSize_;
};

}  // namespace platform
