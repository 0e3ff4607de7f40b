// The desktop's screens as a drawing sees them. A drawing happens on one screen:
// the one the launcher stands on when its countdown runs out. Its picture is that
// screen's own device pixels, and the windows that cover it take its place and
// its scale.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QScreen;

namespace platform {

// One screen, as a value that stays valid after the screen itself has gone.
struct ScreenPlace {
    // The screen's name ("HDMI-1", "XWAYLAND1"); may be empty.
    QString name;
    // Its place and size in the toolkit's units: where a window that covers it goes.
    QRect units;
    // The same screen in device pixels: its top-left corner at the same point of the
    // desktop (Qt keeps a screen's corner in place at every scale, and on X11 that
    // point is the corner's place on the root window), its size in device pixels.
    QRect device;
    // Device pixels per unit.
    double ratio = 1.0;

    bool empty() const { return device.isEmpty(); }
    bool operator==(const ScreenPlace&) const = default;
};

// The value for a screen of Qt's.
ScreenPlace placeOf(const QScreen& screen);

// The primary screen now; empty without a Qt application or a screen.
ScreenPlace primaryPlace();

// The screen that holds the point (units), else the primary screen.
ScreenPlace placeAt(QPoint units);

// Whether any screen holds the point (units).
bool onAScreen(QPoint units);

// The screen of that name while it exists, else null. An empty name stands for the
// primary screen.
QScreen* screenNamed(const QString& name);

// The left edge (units) of the desktop's leftmost screen; 0 without screens. A
// window right of it by less than its own width lies off every screen.
int desktopLeft();

}  // namespace platform
