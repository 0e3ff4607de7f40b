#include "vanish.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vcl {

void vanishBeforeHiding(QWidget* w) {
    w->setWindowOpacity(0.0);
    if (!w->windowFlags().testFlag(Qt::FramelessWindowHint) &&
        !w->windowFlags().testFlag(Qt::X11BypassWindowManagerHint) &&
        w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect();
    w->move(desktop.left() - w->width() - 100, desktop.top() - w->height() - 100);
}

void VanishingMenu::setVisible(bool visible) {
    if (visible) {
        setWindowOpacity(1.0);
    } else if (isVisible()) {
        vanishBeforeHiding(this);
    }
    QMenu::setVisible(visible);
}

}  // namespace vcl
