#include "pixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace vcl {

double pixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double r = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    return r > 0 ? r : 1.0;
}

int toUnits(int devicePixels) {
    return static_cast<int>(std::lround(devicePixels / pixelRatio()));
}
QPoint toUnits(QPoint p) {
    return {toUnits(p.x()), toUnits(p.y())};
}
QSize toUnits(QSize s) {
    return {toUnits(s.width()), toUnits(s.height())};
}
QRect toUnits(const QRect& r) {
    // Edges are converted, not the size, so that neighbouring rectangles still meet.
    const int left = toUnits(r.left());
    const int top = toUnits(r.top());
    return {left, top, toUnits(r.left() + r.width()) - left, toUnits(r.top() + r.height()) - top};
}

int toPixels(int units) {
    return static_cast<int>(std::lround(units * pixelRatio()));
}
QPoint toPixels(QPoint p) {
    return {toPixels(p.x()), toPixels(p.y())};
}
QPoint toPixels(QPointF p) {
    const double r = pixelRatio();
    return {static_cast<int>(std::floor(p.x() * r)), static_cast<int>(std::floor(p.y() * r))};
}

void setPixelGeometry(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(toUnits(QRect(left, top, width, height)));
}

}  // namespace vcl
