/*
 * Fits top-level windows to the primary screen and readies their backing store ahead of the first
 * paint.
 */
#include "vcl/full_screen.h"

#include <QBackingStore>
#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace vcl {

bool fitToScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    window->setGeometry(screen->geometry());
    return true;
}

void coverScreen(QWidget* window) {
    fitToScreen(window);
    // Applied even when fitToScreen found no screen.
    window->setWindowState(Qt::WindowFullScreen);
}

QBackingStore* prepareBackingStore(QWidget* window, const QColor& fill) {
    if (QGuiApplication::primaryScreen() == nullptr) return nullptr;
    QBackingStore* store = window->backingStore();
    // A store already of the right size is returned without being filled.
    if (store == nullptr || store->size() == window->size()) return store;
    store->resize(window->size());
    const QRect all(QPoint(0, 0), window->size());
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        // The painter's scope closes before endPaint, because painting on the device must have
        // ended by then.
        QPainter painter(device);
        painter.fillRect(all, fill);
    }
    store->endPaint();
    return store;
}

}  // namespace vcl
