#include "pixels.h"

#include <QWidget>
#include <cmath>

namespace vcl {

double pixelRatio(const QWidget* w) {
    const double r = w != nullptr ? w->devicePixelRatioF() : 1.0;
    return r > 0 ? r : 1.0;
}

int toDevice(int units, double s) {
    return qRound(units * s);
}
QPoint toDevice(QPoint p, double s) {
    return {toDevice(p.x(), s), toDevice(p.y(), s)};
}
QSize toDevice(QSize size, double s) {
    return {toDevice(size.width(), s), toDevice(size.height(), s)};
}
QRect toDevice(const QRect& r, double s) {
    // Edges are converted, not the size, so that neighbouring rectangles still meet.
    const int left = toDevice(r.left(), s);
    const int top = toDevice(r.top(), s);
    return {left, top, toDevice(r.left() + r.width(), s) - left,
            toDevice(r.top() + r.height(), s) - top};
}

QPoint deviceAt(QPointF p, double s) {
    // A pointer on device pixel d arrives as d / s, which times s may fall a hair
    // short of d.
    constexpr double kSlack = 1e-6;
    return {static_cast<int>(std::floor(p.x() * s + kSlack)),
            static_cast<int>(std::floor(p.y() * s + kSlack))};
}

QPointF toUnits(QPoint p, double s) {
    return {p.x() / s, p.y() / s};
}

QRect unitsCovering(const QRect& device, double s) {
    if (device.isEmpty()) return {};
    // floor(d / s) * s <= d, so its device edge (rounded) lies at or before d;
    // ceil(d / s) * s >= d likewise at or after it.
    auto before = [s](int d) {
        int u = static_cast<int>(std::floor(d / s));
        while (toDevice(u, s) > d) --u;
        return u;
    };
    auto after = [s](int d) {
        int u = static_cast<int>(std::ceil(d / s));
        while (toDevice(u, s) < d) ++u;
        return u;
    };
    const int left = before(device.left());
    const int top = before(device.top());
    return {left, top, after(device.left() + device.width()) - left,
            after(device.top() + device.height()) - top};
}

}  // namespace vcl
