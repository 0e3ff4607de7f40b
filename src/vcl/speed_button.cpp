#include "speed_button.h"

#include <qdrawutil.h>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "application.h"

namespace vcl {

SpeedButton::SpeedButton(QWidget* parent, Style style, const QString& hint, const QString& picture,
                         int pictureWidth, int pictureHeight)
    : QToolButton(parent), style_(style) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(style == Style::Flat);
    setToolTip(hint);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (!picture.isEmpty()) setIcon(QIcon(picture));
    setIconSize(QSize(pictureWidth, pictureHeight));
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

void SpeedButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QToolButton::enterEvent(e);
}

void SpeedButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QToolButton::leaveEvent(e);
}

// Drawn here rather than by the widget style: styles give tool buttons rounded
// faces (the parent's colour shows at the corners and edges) and fill a flat
// button's face on hover (hiding what lies behind it).
void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown() || isChecked();
    if (style_ == Style::Raised) {
        const QBrush face = palette().brush(QPalette::Button);
        qDrawWinButton(&p, r, palette(), down, &face);
    } else if (down || (hovered_ && isEnabled())) {
        qDrawShadePanel(&p, r, palette(), down, 1, nullptr);
    }

    const QSize size = iconSize();
    const QPixmap picture =
        icon().pixmap(size, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (picture.isNull()) return;
    QRect target(QPoint((r.width() - size.width()) / 2, (r.height() - size.height()) / 2), size);
    if (down) target.translate(1, 1);  // the picture sinks with the button
    p.drawPixmap(target, picture);
}

}  // namespace vcl
