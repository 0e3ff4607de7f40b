#include "tform1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>

#include "capture/capture_rect.h"
#include "imaging/region_copy.h"
#include "overlay/tform25.h"
#include "overlay/warm_up.h"
#include "platform/platform.h"
#include "platform/screens.h"
#include "platform/sounds.h"
#include "vcl/caption.h"
#include "vcl/full_screen.h"
#include "vcl/look.h"
#include "vcl/vanish.h"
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
        if (freezing_)
            SpeedButton2MouseDown(button);
        else if (button == Qt::RightButton && CloseMenu != nullptr)
            offerToClose();
    };
    if (windowFlags() & Qt::X11BypassWindowManagerHint) {
        CloseMenu = new vcl::VanishingMenu(this);
        CloseItem = CloseMenu->addAction(QString::fromUtf8("閉じる"));
    }
    Timer1.OnTimer = [this] { Timer1Timer(); };

    move(startCorner());
    setFixedSize(50, 200);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, [this] {
        if (!aside_) noteScreen();
    });
    noteScreen();

    // A projector plugged out, a resolution changed: the launcher must stay where
    // it can be reached, and during a countdown the overlay's memory must fit the
    // drawing's screen as it is now.
    vcl::onScreensChanged(this, [this] {
        keepOnAScreen();
        keepMemoryReady();
    });
    for (QWidget* w : {static_cast<QWidget*>(this), Panel2, static_cast<QWidget*>(SpeedButton8),
                       static_cast<QWidget*>(SpeedButton2), static_cast<QWidget*>(SpeedButton1),
                       static_cast<QWidget*>(SpeedButton3)})
        w->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    // Moved by the window manager onto a screen of another scale, the strip keeps
    // the old screen's size in device pixels until it is next shown: it takes its
    // size in units again, at the new scale, once the move has been handled.
    if (watched == this && type == QEvent::ScreenChangeInternal) {
        QTimer::singleShot(0, this, [this] {
            setFixedSize(50, 200);
            resize(50, 200);
        });
        return QWidget::eventFilter(watched, e);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, e);
    const auto* m = static_cast<QMouseEvent*>(e);
    if (type == QEvent::MouseButtonPress && m->button() == Qt::MiddleButton) {
        dragOffset_ = m->globalPosition() - QPointF(pos());
        return true;
    }
    if (!dragOffset_) return QWidget::eventFilter(watched, e);
    if (type == QEvent::MouseMove) {
        if (m->buttons() & Qt::MiddleButton) move((m->globalPosition() - *dragOffset_).toPoint());
        return true;
    }
    if (m->button() == Qt::MiddleButton) {
        dragOffset_.reset();
        noteScreen();
        keepOnAScreen();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

TForm1::~TForm1() = default;

void TForm1::offerToClose() {
    // The chosen item is run after the press handler has returned: the menu's own
    // loop runs inside it.
    if (CloseMenu->exec(QCursor::pos()) != CloseItem) return;
    QTimer::singleShot(0, this, [this] { close(); });
}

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

void TForm1::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // Off the screens for a drawing it stands on none; its screen is the one it
    // comes back to.
    if (aside_ || dragOffset_) return;
    // Placed while hidden (no window manager pulls a hidden window): at once.
    if (!isVisible()) {
        noteScreen();
        return;
    }
    if (platform::placeAt(geometry().center()).name != screen_) {
        settle_->start();
        return;
    }
    // Moved on its screen: the place it keeps should that screen move. Not while
    // the screen has moved and the launcher has not yet been taken along.
    const QScreen* own = platform::screenNamed(screen_);
    if (own != nullptr && own->geometry().topLeft() == screenCorner_)
        placeOnScreen_ = pos() - screenCorner_;
}

void TForm1::noteScreen() {
    settle_->stop();
    const platform::ScreenPlace place = platform::placeAt(geometry().center());
    screen_ = place.name;
    screenCorner_ = place.units.topLeft();
    placeOnScreen_ = pos() - screenCorner_;
    keepMemoryReady();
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
    // finds it in place, for the screen the launcher is on now. Moved to another
    // screen during the countdown, or its screen changed, it is made ready again
    // for that one as soon as the launcher stands there (keepMemoryReady); only a
    // move in the countdown's last moment leaves the freeze to make it.
    chooseDrawingScreen();
    preparedFor_ = platform_.drawingScreen();
    if (form25_ != nullptr) overlay::prepareMemory(*form25_, platform_);
}

void TForm1::keepMemoryReady() {
    if (!Timer1.enabled() || freezing_ || aside_ || form25_ == nullptr || form25_->isVisible())
        return;
    // The countdown, when it runs out, chooses once more where the launcher's
    // centre is then.
    chooseDrawingScreen();
    const platform::ScreenPlace screen = platform_.drawingScreen();
    if (screen == preparedFor_) return;
    preparedFor_ = screen;
    overlay::prepareMemory(*form25_, platform_);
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

QPoint TForm1::startCorner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().topLeft() : QPoint();
}

int TForm1::leftEdge() const {
    return pos().x() - screenOrigin().x();
}

void TForm1::moveLeftEdge(int left) {
    // The place is given for the client area, whose offset from the frame was
    // measured before stepping aside: a window that is hidden, or shown again and
    // not yet framed, has no frame to measure, and a frame position given then would
    // put the client where the frame belongs (the strip would come back a title
    // bar higher after a window manager moved it). Nor is the frame measured again
    // once the strip is shown: until the manager has framed it anew, Qt keeps the
    // frame's size in units of the screen the strip waited beside, and a laptop at
    // 2x beside a projector at 1x would bring it back 2 pixels left of its place.
    const QPoint frame(screenOrigin().x() + left, asideFrame_.y());
    setGeometry(QRect(frame + asideClientOffset_, size()));
    aside_ = false;
    keepOnAScreen();
}

void TForm1::keepOnAScreen() {
    // Where the launcher stood before decides, not a place a window manager may
    // have just pulled it to.
    settle_->stop();
    const QScreen* own = platform::screenNamed(screen_);
    const bool screenGone = own == nullptr;
    // Its screen moved: the launcher goes with it, as a window manager takes a
    // monitor's windows along, rather than stay at the same root coordinates, which
    // now show elsewhere on that screen or on none. Qt may report a screen that goes
    // before the one that moves: a launcher just put in the primary's corner stays
    // in that corner.
    if (!screenGone && own->geometry().topLeft() != screenCorner_) {
        const QPoint by = own->geometry().topLeft() - screenCorner_;
        screenCorner_ += by;
        if (aside_) {
            // Its height is kept as a place on the desktop; its left edge (Tag) is
            // measured from the primary's, which follows by itself.
            asideFrame_ += by;
        } else {
            move(screenCorner_ + placeOnScreen_);
        }
    }
    if (aside_) {
        // Checked again as it comes back, once its place is known.
        if (!screenGone) return;
        // Its screen went during the drawing: 戻る brings it to the corner.
        const QPoint corner = startCorner();
        Tag = corner.x() - screenOrigin().x();
        asideFrame_ = corner;
        const platform::ScreenPlace primary = platform::primaryPlace();
        screen_ = primary.name;
        screenCorner_ = primary.units.topLeft();
        placeOnScreen_ = corner - screenCorner_;
        return;
    }
    if (!screenGone && platform::onAScreen(frameGeometry().center())) return;
    move(startCorner());
    noteScreen();
}

void TForm1::chooseDrawingScreen() {
    platform_.setDrawingScreen(platform::placeAt(geometry().center()).name);
}

void TForm1::stepAside() {
    if (!aside_) {
        asideFrame_ = pos();
        asideClientOffset_ = geometry().topLeft() - pos();
    }
    move(platform::desktopLeft() + kHiddenLeft, pos().y());
    aside_ = true;
    // A window manager keeps a framed window on the screen however far it is asked
    // to move (metacity holds it at x = 0, xfwm4 at -26, openbox at -45), and the
    // frame would be frozen into the picture with it. Every manager honours hiding.
    // A compositing manager shrinks and fades a window that goes (GNOME's for a
    // quarter of a second, KDE's for a fifth): the screen frozen meanwhile would
    // hold a ghost of the launcher.
    // GNOME's also for a tenth of a second after the window went, see-through or
    // not: the platform asks for no animation.
    vcl::vanishBeforeHiding(this);
    platform_.windowGoingAtOnce(winId());
    hide();
}

void TForm1::comeBack() {
    moveLeftEdge(Tag);
    if (isVisible()) return;
    setWindowOpacity(1.0);
    platform_.windowBack(winId());
    show();
    // A manager may place a window that is shown again anew: put it back explicitly.
    moveLeftEdge(Tag);
}

void TForm1::comeForward() {
    if (!isVisible()) return;
    // Without a window manager a window that is shown again keeps its old place in
    // the stacking order. A window manager may leave a window that is shown while
    // another has the focus (our overlay, the last one to get a click) below that
    // one and so below the window that gets the focus after it: metacity then puts
    // the launcher behind the window that was active before the drawing. Qt's
    // activation asks the manager for the focus with the time of our latest input
    // event (the click on 戻る), which focus-stealing prevention lets through, and
    // the manager raises what it activates.
    raise();
    activateWindow();
}

void TForm1::Timer1Timer() {
    Timer1.setEnabled(false);
    platform_.messageBeep(platform::Beep::IconInformation);
    Tag = leftEdge();
    // The screen is read where the launcher is, hint included, before either goes:
    // the wait below then ends once that place no longer shows them.
    platform_.noteWindowLeaving(winId());
    // A hint shown beside a button is a window of its own: it goes too, or it
    // would be frozen into the picture. (QToolTip::hideText only starts a timer.)
    QToolTip::hideText();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
        vcl::vanishBeforeHiding(w);
        w->hide();
    }
    chooseDrawingScreen();
    stepAside();

    // However this ends (the overlay closed in any way, or an error on the way),
    // the launcher comes back to where it was: off the screen it could not be used
    // again. 戻る has put it back already.
    struct ComeBack {
        TForm1* form;
        ~ComeBack() {
            form->comeBack();
            form->comeForward();
        }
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
            form->grabWaitEnded();
        }
    } freezing{this};
    platform::GrabResult grab = capture::CaptureRect(platform_, r, picture);
    if (grab && waitShown_) {
        // The desktop answered while the launcher and the note were on the screen:
        // its picture may show them. Once they are gone the screen is asked for
        // again; the desktop has just said yes and answers at once, so no note
        // comes back.
        platform_.setGrabWaitListener(nullptr);
        platform_.noteWindowLeaving(winId());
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
    if (!waitNote_ || waitNote_->isHidden()) return;
    vcl::vanishBeforeHiding(waitNote_.get());
    waitNote_->hide();
}

}  // namespace shell
