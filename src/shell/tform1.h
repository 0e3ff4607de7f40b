// The launcher: a narrow strip of four picture buttons in the top-left corner.
// Each starts a drawing at once or after 5, 10 or 15 seconds: when the countdown
// runs out the launcher steps off the screen, freezes the whole screen into the
// overlay's two picture layers and shows the overlay until it closes.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "imaging/types.h"
#include "platform/platform.h"
#include "vcl/speed_button.h"
#include "vcl/timer.h"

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

    // The launcher's left edge (screen x in units, pixels at a display scale of 1),
    // saved while a drawing is on the screen.
    int Tag = 0;
    // Where the launcher waits, off the left edge of the screen, during a drawing.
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

  private:
    void startCountdown(std::uint32_t ms, bool chime);
    void playChime();
    // The launcher's coordinates are units from the primary screen's top-left corner.
    static QPoint screenOrigin();
    int leftEdge() const;
    void moveLeftEdge(int left);
    // Off the screen for a drawing: at kHiddenLeft, and hidden.
    void stepAside();
    // Back at the left edge saved in Tag, and shown.
    void comeBack();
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
    // The launcher and the note were on the screen during this freeze's grab.
    bool waitShown_ = false;
    overlay::TForm25* form25_ = nullptr;
    bool shownOnce_ = false;
};

}  // namespace shell
