#include "speed_button.h"

#include <QMouseEvent>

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
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick) OnClick();
    });
}

void SpeedButton::mousePressEvent(QMouseEvent* e) {
    if (OnMouseDown) OnMouseDown(e->button());
    if (e->button() == Qt::LeftButton) {
        QToolButton::mousePressEvent(e);
    } else {
        e->accept();
    }
}

}  // namespace vcl
