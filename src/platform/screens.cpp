/*
 * Turns Qt's live screens into plain values and finds them by name or point. Nothing is cached:
 * every lookup asks Qt again, so answers follow screens that come and go. Without an application
 * object the lookups give an empty, null, false or zero result.
 */
#include "platform/screens.h"

#include "platform/platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace platform {

ScreenPlace placeOf(const QScreen& screen) {
    const QRect units = screen.geometry();
    const double ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    // Rounded, not cut off: 1097 units at ratio 1.75 make 1919.75, hence 1920 pixels.
    const QSize device(static_cast<int>(std::lround(units.width() * ratio)),
                       static_cast<int>(std::lround(units.height() * ratio)));
    return {screen.name(), units, QRect(units.topLeft(), device), ratio};
}

ScreenPlace primaryPlace() {
    if (!qGuiApp) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? placeOf(*screen) : ScreenPlace{};
}

ScreenPlace placeAt(QPoint units) {
    if (!qGuiApp) return {};
    if (const QScreen* screen = QGuiApplication::screenAt(units)) return placeOf(*screen);
    return primaryPlace();
}

bool onAScreen(QPoint units) {
    return qGuiApp && QGuiApplication::screenAt(units) != nullptr;
}

QScreen* screenNamed(const QString& name) {
    if (!qGuiApp) return nullptr;
    if (name.isEmpty()) return QGuiApplication::primaryScreen();
    // If two screens share a name, the first in Qt's list wins.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name) return screen;
    return nullptr;
}

int desktopLeft() {
    if (!qGuiApp) return 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return 0;
    // Starts from a real screen, not 0, since every screen may lie right of 0.
    int left = screens.front()->geometry().left();
    for (const QScreen* screen : screens) left = std::min(left, screen->geometry().left());
    return left;
}

ScreenPlace Platform::drawingScreen() const {
    // The stored name is kept when its screen goes, so the choice applies again if that screen
    // returns.
    if (const QScreen* screen = screenNamed(drawingScreen_)) return placeOf(*screen);
    return primaryPlace();
}

}  // namespace platform
