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

class QEventLoop;
class QObject;

namespace platform {

class GrabWaitListener;

class PortalScreenshot {
  public:
    // The longest wait for an answer. GNOME asks the user once whether the program
    // may take screenshots; its question closes by itself after 25 s, and where it
    // cannot be shown (no focused window of the caller, a headless desktop) the
    // portal never answers at all. 30 s leaves a person who sees the question the
    // whole of its time, and a loaded machine a few seconds to send the answer;
    // after that no answer is coming.
    static constexpr std::chrono::milliseconds kAnswerTime{30000};
    // How long a request may go unanswered before the user is told that the
    // program waits for the desktop (GrabWaitListener). Answers were seen after
    // at most 0.96 s on GNOME and 1.23 s (the first request) on KDE; 1.5 s is past
    // them all, so an ordinary grab shows nothing, and still soon enough that a
    // person does not wonder for long why the launcher went away.
    static constexpr std::chrono::milliseconds kNoticeTime{1500};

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
    // An answer without a picture that is no refusal (code 1, which a non-interactive
    // request gets from KDE's portal when its picture failed; or a named file that is
    // gone or unreadable, as when another program's request within the same second
    // took the same name) is asked once more, once the clock has passed the second of
    // that answer (KDE names its pictures by the second) and within the same longest
    // wait; a second such answer is reported. A refusal (code 2) is reported at once.
    // Needs a running Qt application.
    // When no answer has come after noticeTime(), the wait listener (if any) is told,
    // user input is handled from then on, and cancel() ends the wait; the listener
    // hears of the end before take returns.
    QString take(QSize expected, QPoint origin, int left, int top, imaging::Raster& into,
                 std::chrono::milliseconds answerTime = kAnswerTime);

    // Who is told of a long wait (nobody: nullptr).
    void setWaitListener(GrabWaitListener* listener) { listener_ = listener; }
    std::chrono::milliseconds noticeTime() const { return noticeTime_; }
    void setNoticeTime(std::chrono::milliseconds time) { noticeTime_ = time; }
    // Ends the wait of the take in progress (called from an event handled during
    // it); take then returns grab_failures::cancelled(). Nothing outside a take.
    void cancel();
    // Whether the last take ended by cancel().
    bool cancelled() const { return cancelled_; }

    // How many pictures were read while the portal was still writing them: from
    // the second request on, the file of the answer before is followed as it
    // grows (a portal that writes every picture under the same name).
    unsigned followedReads() const { return followedReads_; }

    // The size of the last picture read (the output's device pixels), or an invalid
    // size before the first.
    QSize lastPictureSize() const { return lastPictureSize_; }

    // How many requests one take makes at most.
    static constexpr int kAttempts = 2;

  private:
    using Clock = std::chrono::steady_clock;
    struct Attempt;
    // One request and its answer, waited for until `deadline`.
    Attempt ask(QSize expected, QPoint origin, int left, int top, imaging::Raster& into,
                Clock::time_point deadline, std::chrono::milliseconds answerTime);
    // Handles the program's events in `loop` until `over` holds, `until` has come or
    // the take is cancelled, telling the listener once the notice time has passed
    // (user input from then on). Whether `over` held.
    template <typename Over>
    bool waitIn(QEventLoop& loop, Over over, Clock::time_point until);

    QDBusConnection bus_;
    // Parent of the waits given up on, which still remove their picture's file.
    std::unique_ptr<QObject> lateAnswers_;
    unsigned requests_ = 0;
    QString lastPicture_;
    unsigned followedReads_ = 0;
    QSize lastPictureSize_;
    GrabWaitListener* listener_ = nullptr;
    std::chrono::milliseconds noticeTime_ = kNoticeTime;
    // The wait of the take in progress, and whether it was cancelled.
    QEventLoop* waiting_ = nullptr;
    bool cancelled_ = false;
    // When the listener is to hear of the take in progress, and whether it has.
    Clock::time_point noticeAt_;
    bool told_ = false;
};

}  // namespace platform
