// The launcher: a narrow strip of four picture buttons in the top-left corner.
// Each starts a drawing at once or after 5, 10 or 15 seconds: when the countdown
// runs out the launcher steps off the screen, freezes the whole screen into the
// overlay's two picture layers and shows the overlay until it closes.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "imaging/types.h"
#include "platform/platform.h"
#include "vcl/speed_button.h"
#include "vcl/timer.h"

class QTimer;

class QAction;
class QMenu;

namespace overlay {
class TForm25;
}

namespace shell {

class WaitNote;

class TForm1 : public QWidget, private platform::GrabWaitListener {
    Q_OBJECT
  public:
    explicit TForm1(platform::Platform& platform);
    ~TForm1() override;

    // The overlay that a countdown opens; created after the launcher.
    void setOverlay(overlay::TForm25* form25);

    void FormShow();
    void SpeedButton8Click();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton2MouseDown(Qt::MouseButton button);
    void Timer1Timer();

    // Where the strip has no title bar, and so no close box (it places itself past
    // the window manager), a right press on the pencil opens this menu; its one
    // item, 閉じる, closes the launcher as the close box does. With a title bar
    // the menu never opens.
    QMenu* CloseMenu = nullptr;
    QAction* CloseItem = nullptr;

    // Screens plugged in or out, or changed: a launcher whose screen has gone goes
    // to the top-left corner of the primary screen's work area, wherever a window
    // manager may have pulled it meanwhile; so does one that no screen holds any
    // more. Others stay where they are. While it waits off the screens for a
    // drawing, the place it comes back to is that corner if its screen has gone.
    void keepOnAScreen();
    // The name of the screen the launcher stands on (the one that holds its centre
    // as it was last moved or dragged; the primary's when none did).
    const QString& launcherScreen() const { return screen_; }
    // A window manager pulls the launcher off a screen that goes, onto one that
    // stays, as it hears of the change: a few milliseconds before the program does
    // (metacity on a real unplug), or just after. A move by the window manager or
    // the user is taken as the launcher's new screen once the launcher has stood
    // there this long; the program's own moves and the middle-button drag count at
    // once.
    static constexpr int kSettleMs = 250;

    // The launcher's left edge (screen x in units, pixels at a display scale of 1),
    // saved while a drawing is on the screen.
    int Tag = 0;
    // Where the launcher waits during a drawing: this far left of the left edge of
    // the desktop's leftmost screen, off every screen (a projector may stand left of
    // the primary screen).
    static constexpr int kHiddenLeft = -55;
    // The folder of the program's executable, with a trailing separator.
    QString KIJUNDIR;

    QWidget* Panel2;
    vcl::SpeedButton* SpeedButton8;
    vcl::SpeedButton* SpeedButton2;
    vcl::SpeedButton* SpeedButton1;
    vcl::SpeedButton* SpeedButton3;
    vcl::Timer Timer1;

  protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    // A drag with the middle button moves the strip, wherever it is pressed: the
    // way to another screen where the strip has no title bar (a desktop that places
    // windows itself), and elsewhere too. The buttons never see the middle button.
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // Offers CloseMenu at the pointer; closes the launcher once the press that
    // opened it has been handled, if 閉じる was chosen.
    void offerToClose();
    void startCountdown(std::uint32_t ms, bool chime);
    // While a countdown runs: the launcher has come to stand on another screen, or
    // the screens have changed. The drawing's screen is chosen again and, when it
    // is another than the one the memory was made ready for (another screen, size
    // or scale), the overlay's memory is made ready for it, once for each change.
    // Nothing while a drawing is on the way (the countdown has run out then).
    void keepMemoryReady();
    void playChime();
    // The launcher's coordinates are units from the primary screen's top-left corner.
    static QPoint screenOrigin();
    // Where the launcher starts: the top-left corner of what the desktop leaves
    // free for windows (below a panel at the top, right of a dock on the left). A
    // window manager that takes a program's own place as given (KDE's) would
    // otherwise leave the frame beneath the panel.
    static QPoint startCorner();
    int leftEdge() const;
    // Back from a drawing to that left edge, at the height and with the frame it
    // had before stepping aside; where no screen would hold it there, to the top-left
    // corner of the primary screen's work area.
    void moveLeftEdge(int left);
    // The drawing happens on the screen that holds the launcher's centre (the
    // primary one where none does): the platform is told so.
    void chooseDrawingScreen();
    // Off every screen for a drawing: at kHiddenLeft, and hidden.
    void stepAside();
    // Back at the left edge saved in Tag, and shown.
    void comeBack();
    // In front of every other window and the active one, as the owner of a modal
    // window that has closed.
    void comeForward();
    // Reads the screen into the overlay's drawing layer. A wait for the desktop that
    // lasts brings the launcher back with a note beside it (a right press cancels);
    // a picture taken while they were on the screen is asked for again once they
    // are gone.
    platform::GrabResult freezeScreen(const imaging::TRect& r);
    void grabWaitStarted() override;
    void grabWaitEnded() override;

    platform::Platform& platform_;
    std::unique_ptr<WaitNote> waitNote_;
    // A freeze is reading the screen: no other start, and a right press cancels.
    bool freezing_ = false;
    // The screen the overlay's memory was last made ready for, during this countdown.
    platform::ScreenPlace preparedFor_;
    // The launcher and the note were on the screen during this freeze's grab.
    bool waitShown_ = false;
    overlay::TForm25* form25_ = nullptr;
    bool shownOnce_ = false;
    bool aside_ = false;  // waiting off the screens during a drawing
    // While the middle button drags the strip: the pointer's offset from its corner.
    std::optional<QPointF> dragOffset_;
    // The launcher's screen, by name: a screen may come back as a new QScreen, and
    // once it has gone no pointer to it may be kept.
    QString screen_;
    // That screen's corner as last seen, and the launcher's frame from it: a screen
    // that moves (another left of it or above it unplugged, the rest laid out anew
    // from the desktop's corner) takes the launcher along.
    QPoint screenCorner_;
    QPoint placeOnScreen_;
    void noteScreen();
    QTimer* settle_;  // kSettleMs after a move by the window manager or the user
    // Where the frame was before stepping aside, and the client area's offset in it.
    QPoint asideFrame_;
    QPoint asideClientOffset_;
};

}  // namespace shell
