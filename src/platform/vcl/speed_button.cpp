/*
 * Turns Qt's press and click events into the two callbacks, both called through runHandler. A left
 * press goes on to QToolButton, whose clicked signal leads to OnClick; other presses end in
 * mousePressEvent.
 */
#include "speed_button.h"

#include <QMouseEvent>

#include "application.h"
#include "pixels.h"

namespace vcl {

SpeedButton::SpeedButton(QWidget* parent, Style style, const QString& hint, const QString& picture,
                         int pictureWidth, int pictureHeight)
    : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(style == Style::Flat);
    setToolTip(hint);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (!picture.isEmpty()) setIcon(QIcon(picture));
    setIconSize(toUnits(QSize(pictureWidth, pictureHeight)));
    // OnClick is looked up at each click, so it may be assigned after construction.
    connect(this, &QToolButton::clicked, this, [this] { runHandler(OnClick); });
}

void SpeedButton::mousePressEvent(QMouseEvent* e) {
    if (OnMouseDown) runHandler([&] { OnMouseDown(e->button()); });
    if (e->button() == Qt::LeftButton) {
        QToolButton::mousePressEvent(e);
    } else {
        e->accept();
    }
}

}  // namespace vcl
