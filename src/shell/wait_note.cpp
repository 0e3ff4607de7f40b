/*
 * Sets up a frameless note window once, shows it afresh at a given place for each wait, and passes
 * right presses on to its owner's callback.
 */
#include "wait_note.h"

#include <QMouseEvent>

#include "vcl/caption.h"
#include "vcl/look.h"

namespace shell {

WaitNote::WaitNote()
    : QLabel(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus) {
    vcl::setCaption(this, QString());
    setText(QString::fromUtf8("デスクトップの応答を待っています…\n右クリックで中止"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(6);
    vcl::paintBackground(this, QColor(255, 251, 240));
    vcl::setTextColor(this, Qt::black);
}

void WaitNote::showAt(QPoint topLeft) {
    adjustSize();
    move(topLeft);
    setWindowOpacity(1.0);  // see-through since it last went (vcl::vanishBeforeHiding)
    show();
    // On X11 the window manager does not stack a window that bypasses it, so the note raises
    // itself.
    raise();
}

void WaitNote::mousePressEvent(QMouseEvent* e) {
    // Presses of other buttons are consumed too, without effect.
    e->accept();
    if (e->button() == Qt::RightButton && OnRightPress) OnRightPress();
}

}  // namespace shell
