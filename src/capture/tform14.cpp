#include "capture/tform14.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QShowEvent>

#include "platform/platform.h"
#include "vcl/full_screen.h"
#include "vcl/look.h"
#include "vcl/pixels.h"

namespace capture {

TForm14::TForm14(platform::Platform& platform, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      platform_(platform) {
    setWindowTitle(QString::fromUtf8("名前を付けて保存"));
    setModal(true);
    // The first dialog of a run opens in the program's own folder.
    SavePictureDialog1.InitialDir =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    setFont(vcl::tahoma(11));

    Image1 = new vcl::Image(this);
    Image1->setCursor(Qt::CrossCursor);
    buildSizeIndicator();

    // A press or release that arrives once the showing has ended (Qt delivers the
    // release of a right press to the hidden window) runs no handler. A handler
    // that sets a modal result ends the showing when it returns, however it ends.
    struct EndIfDone {
        TForm14* form;
        ~EndIfDone() { form->endIfDone(); }
    };
    Image1->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        if (!running()) return;
        const EndIfDone end{this};
        Image1MouseDown(b, x, y);
    };
    Image1->OnMouseMove = [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) {
        if (!running()) return;
        const EndIfDone end{this};
        Image1MouseMove(x, y);
    };
    Image1->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        if (!running()) return;
        const EndIfDone end{this};
        Image1MouseUp(b, x, y);
    };
    vcl::onScreensChanged(this, [this] { screensChanged(); });
}

void TForm14::screensChanged() {
    if (!isVisible()) return;
    const platform::ScreenPlace screen = platform_.drawingScreen();
    if (screen.empty()) return;
    if (geometry() == screen.units && this->screen() == platform::screenNamed(screen.name)) return;
    vcl::coverDrawingScreen(this, platform_);
}

TForm14::~TForm14() = default;

int TForm14::ShowModal() {
    ModalResult = 0;
    minimised_ = false;
    vcl::coverDrawingScreen(this, platform_);
    QEventLoop loop;
    loop_ = &loop;
    show();
    activateWindow();
    if (ModalResult == 0) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
    hide();
    minimised_ = false;
    return ModalResult;
}

void TForm14::FormShow() {
    setIndicatorColor(imaging::clRed);
    // Above the overlay, which stays on top too.
    raise();
}

void TForm14::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous() && !bringingBack_) FormShow();
}

void TForm14::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // The frozen picture fills the window 1:1 in device pixels.
    Image1->setPixelGeometry(QRect(QPoint(0, 0), vcl::toDevice(size(), vcl::pixelRatio(this))));
}

void TForm14::keyPressEvent(QKeyEvent* e) {
    // No keyboard shortcuts: Escape does not close the window.
    e->accept();
}

void TForm14::minimise() {
    // Off the screen, so that the overlay shows behind the save dialog. Hiding
    // works the same under every window manager and without one; the showing goes
    // on (our own loop, not QDialog's, keeps it).
    minimised_ = true;
    hide();
}

void TForm14::bringBack() {
    if (!minimised_ || loop_ == nullptr) return;
    minimised_ = false;
    bringingBack_ = true;
    vcl::coverDrawingScreen(this, platform_);
    show();
    bringingBack_ = false;
    raise();
    activateWindow();
}

void TForm14::endIfDone() {
    if (ModalResult == 0 || loop_ == nullptr) return;
    hide();
    loop_->exit();
}

void TForm14::done(int result) {
    // Closed from outside (a window manager's close): the showing ends.
    if (loop_ != nullptr && ModalResult == 0) ModalResult = result != 0 ? result : mrCancel;
    QDialog::done(result);
    endIfDone();
}

}  // namespace capture
