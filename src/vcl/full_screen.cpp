/*
 * Puts windows over a whole screen, reports screen changes and readies a window's pixel memory
 * ahead of painting. Covering runs in steps: the drawing's screen is looked up and focused, the
 * window is moved and sized there, then made full-screen. Between calls only Qt connections
 * remain, and they end with their receiver.
 */
#include "vcl/full_screen.h"

#include <QBackingStore>
#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace vcl {

bool fitToScreen(QWidget* window, const platform::ScreenPlace& screen) {
    if (screen.empty()) return false;
    // The screen first: a hidden window keeps its old screen (and its scale, which
    // lays the window out) until it is shown, whatever geometry it is given.
    if (QScreen* target = platform::screenNamed(screen.name);
        target != nullptr && target != window->screen()) {
        // A full-screen window asked to another screen would stay where it is.
        if (window->isFullScreen())
            window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        window->setScreen(target);
    }
    window->setGeometry(screen.units);
    return true;
}

void coverScreen(QWidget* window, const platform::ScreenPlace& screen) {
    // The result is ignored: with an empty screen the window still goes full-screen, wherever it
    // is.
    fitToScreen(window, screen);
    window->setWindowState(Qt::WindowFullScreen);
}

void coverDrawingScreen(QWidget* window, platform::Platform& platform) {
    const platform::ScreenPlace screen = platform.drawingScreen();
    platform.focusScreen(screen);
    coverScreen(window, screen);
}

void onScreensChanged(QObject* receiver, const std::function<void()>& changed) {
    // Captures copies, since screens plugged in later are watched after this call has returned.
    auto watch = [receiver, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, receiver, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, receiver,
                     [watch, changed](QScreen* screen) {
                         // Without this, later moves or resizes of the new screen would go
                         // unreported.
                         watch(screen);
                         changed();
                     });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, receiver, changed);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, receiver, changed);
}

QBackingStore* prepareBackingStore(QWidget* window, const QColor& fill) {
    if (QGuiApplication::primaryScreen() == nullptr) return nullptr;
    QBackingStore* store = window->backingStore();
    // A store already of the window's size comes back unfilled, so a repeated call keeps what was
    // painted.
    if (store == nullptr || store->size() == window->size()) return store;
    store->resize(window->size());
    const QRect all(QPoint(0, 0), window->size());
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(all, fill);
    }
    // Nothing is flushed here: the fill stays in the store.
    store->endPaint();
    return store;
}

}  // namespace vcl
