#include "tform1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QToolTip>

#include "capture/capture_rect.h"
#include "imaging/region_copy.h"
#include "overlay/tform25.h"
#include "overlay/warm_up.h"
#include "platform/platform.h"
#include "platform/sounds.h"
#include "vcl/caption.h"
#include "vcl/look.h"
#include "wait_note.h"

namespace shell {

using Style = vcl::SpeedButton::Style;

TForm1::TForm1(platform::Platform& platform)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(platform) {
    vcl::setCaption(this, QString());
    setWindowIcon(QIcon(QStringLiteral(":/app/screenchalk.svg")));
    // Tooltips show although a plain window is often not the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // A desktop that places windows as it likes (a tiling Wayland compositor) would
    // neither leave the strip in its corner nor let it step off the screen: there
    // it places itself, past the window manager. The strip takes no keys, so it
    // does not miss the keyboard focus that such a window never gets.
    if (platform_.placesWindowsItself()) setWindowFlag(Qt::X11BypassWindowManagerHint);

    Panel2 = new QWidget(this);
    vcl::paintBackground(Panel2, Panel2->palette().color(QPalette::Highlight));
    Panel2->setGeometry(0, 0, 50, 200);

    auto button = [this](const char* hint, const char* picture, int top) {
        auto* b = new vcl::SpeedButton(Panel2, Style::Raised, QString::fromUtf8(hint),
                                       QString::fromUtf8(picture), 32, 32);
        b->setGeometry(0, top, 50, 50);
        return b;
    };
    SpeedButton8 = button("線画モード", ":/launcher/draw_now.svg", 0);
    SpeedButton2 = button("5秒後に線画", ":/launcher/clock5.svg", 50);
    SpeedButton1 = button("10秒後に線画", ":/launcher/clock10.svg", 100);
    SpeedButton3 = button("15秒後に線画", ":/launcher/clock15.svg", 150);

    SpeedButton8->OnClick = [this] { SpeedButton8Click(); };
    SpeedButton2->OnClick = [this] { SpeedButton2Click(); };
    SpeedButton1->OnClick = [this] { SpeedButton1Click(); };
    SpeedButton3->OnClick = [this] { SpeedButton3Click(); };
    for (vcl::SpeedButton* b : {SpeedButton2, SpeedButton1, SpeedButton3}) {
        b->OnMouseDown = [this](Qt::MouseButton button) { SpeedButton2MouseDown(button); };
    }
    // While a freeze waits for the desktop, a right press anywhere on the strip cancels.
    SpeedButton8->OnMouseDown = [this](Qt::MouseButton button) {
        if (freezing_) SpeedButton2MouseDown(button);
    };
    Timer1.OnTimer = [this] { Timer1Timer(); };

    move(screenOrigin());
    setFixedSize(50, 200);
}

TForm1::~TForm1() = default;

void TForm1::setOverlay(overlay::TForm25* form25) {
    form25_ = form25;
    if (form25_ != nullptr) {
        form25_->setLauncherRestore([this] { comeBack(); });
    }
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    KIJUNDIR = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!KIJUNDIR.endsWith(QDir::separator())) KIJUNDIR += QDir::separator();
    setFixedSize(50, 200);
}

void TForm1::startCountdown(std::uint32_t ms, bool chime) {
    // The launcher is back on the screen while a freeze waits for the desktop; its
    // buttons start nothing then.
    if (freezing_) return;
    Timer1.setInterval(ms);
    Timer1.setEnabled(true);
    if (chime) playChime();
    // The wait is the time to make the overlay's memory ready: the freeze then
    // finds it in place.
    if (form25_ != nullptr) overlay::prepareMemory(*form25_, platform_);
}

void TForm1::playChime() {
    try {
        platform_.playSoundFile(platform::chimePath());
    } catch (...) {
        // The chime is a courtesy: if the sound service fails, the default beep
        // stands in and the countdown goes on.
        platform_.messageBeep(platform::Beep::Ok);
    }
}

void TForm1::SpeedButton8Click() {
    startCountdown(100, false);
}
void TForm1::SpeedButton2Click() {
    startCountdown(5000, true);
}
void TForm1::SpeedButton1Click() {
    startCountdown(10000, true);
}
void TForm1::SpeedButton3Click() {
    startCountdown(15000, true);
}

void TForm1::SpeedButton2MouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton) return;
    platform_.messageBeep(platform::Beep::Ok);
    Timer1.setEnabled(false);
    if (freezing_) platform_.cancelGrab();
}

QPoint TForm1::screenOrigin() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().topLeft() : QPoint();
}

int TForm1::leftEdge() const {
    return pos().x() - screenOrigin().x();
}

void TForm1::moveLeftEdge(int left) {
    move(screenOrigin().x() + left, pos().y());
}

void TForm1::stepAside() {
    moveLeftEdge(kHiddenLeft);
    // A window manager keeps a framed window on the screen however far it is asked
    // to move (metacity holds it at x = 0, xfwm4 at -26, openbox at -45), and the
    // frame would be frozen into the picture with it. Every manager honours hiding.
    hide();
}

void TForm1::comeBack() {
    moveLeftEdge(Tag);
    if (isVisible()) return;
    show();
    // A manager may place a window that is shown again anew: put it back explicitly.
    moveLeftEdge(Tag);
}

void TForm1::Timer1Timer() {
    Timer1.setEnabled(false);
    platform_.messageBeep(platform::Beep::IconInformation);
    Tag = leftEdge();
    // A hint shown beside a button is a window of its own: it goes too, or it
    // would be frozen into the picture. (QToolTip::hideText only starts a timer.)
    QToolTip::hideText();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel")) w->hide();
    }
    stepAside();

    // However this ends (the overlay closed in any way, or an error on the way),
    // the launcher comes back to where it was: off the screen it could not be used
    // again. 戻る has put it back already.
    struct ComeBack {
        TForm1* form;
        ~ComeBack() { form->comeBack(); }
    } restoreOnExit{this};

    // What lay beneath the launcher must be on the screen before it is frozen.
    platform_.settleDisplay();

    if (form25_ == nullptr) return;
    const imaging::TRect r = capture::wholeScreen(platform_);
    // One grab fills both layers: they hold the same moment, and a desktop that
    // hands out screenshots on request is asked once.
    const platform::GrabResult grab = freezeScreen(r);
    // Cancelled with a right press, which beeped: everything stays as it was.
    if (grab.cancelled) return;
    if (!grab) {
        // No picture, no drawing: the launcher is back before the user reads why.
        comeBack();
        platform_.reportError(grab.failure);
        return;
    }
    imaging::copyPicture(form25_->Image1->picture(), form25_->Image2->picture());
    form25_->Image2->pictureChanged();
    form25_->Image1->pictureChanged();
    form25_->Image1->repaint();

    form25_->ShowModal();
}

platform::GrabResult TForm1::freezeScreen(const imaging::TRect& r) {
    imaging::Raster& picture = form25_->Image1->picture();
    struct Freezing {
        TForm1* form;
        explicit Freezing(TForm1* f) : form(f) {
            form->freezing_ = true;
            form->waitShown_ = false;
            form->platform_.setGrabWaitListener(form);
        }
        ~Freezing() {
            form->platform_.setGrabWaitListener(nullptr);
            form->freezing_ = false;
            if (form->waitNote_) form->waitNote_->hide();
        }
    } freezing{this};
    platform::GrabResult grab = capture::CaptureRect(platform_, r, picture);
    if (grab && waitShown_) {
        // The desktop answered while the launcher and the note were on the screen:
        // its picture may show them. Once they are gone the screen is asked for
        // again; the desktop has just said yes and answers at once, so no note
        // comes back.
        platform_.setGrabWaitListener(nullptr);
        stepAside();
        platform_.settleDisplay();
        grab = capture::CaptureRect(platform_, r, picture);
    }
    return grab;
}

void TForm1::grabWaitStarted() {
    waitShown_ = true;
    comeBack();
    if (!waitNote_) {
        waitNote_ = std::make_unique<WaitNote>();
        waitNote_->OnRightPress = [this] { SpeedButton2MouseDown(Qt::RightButton); };
    }
    waitNote_->showAt(frameGeometry().topRight() + QPoint(1, 0));
}

void TForm1::grabWaitEnded() {
    if (waitNote_) waitNote_->hide();
}

}  // namespace shell
