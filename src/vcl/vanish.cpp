#include "vanish.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vcl {

void vanishBeforeHiding(QWidget* w) {
    w->setWindowOpacity(0.0);
    // Menus and hints are placed anew whenever they show; other windows keep
    // their place for when they come back.
    if (w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) return;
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
