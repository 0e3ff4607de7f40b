#include "canvas.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raster_view.h"

namespace vcl {

namespace {

// A pen wider than twice the distance from an end point to the raster's farthest
// corner covers the whole raster, however much wider it is; drawing with just
// that width gives the same pixels and keeps a huge typed width from costing
// time or overflowing the painter's arithmetic.
int usefulWidth(int width, imaging::TPoint a, imaging::TPoint b, int w, int h) {
    auto farthest = [w, h](imaging::TPoint p) {
        const double dx =
            std::max(std::abs(static_cast<double>(p.X)), std::abs(static_cast<double>(p.X) - w));
        const double dy =
            std::max(std::abs(static_cast<double>(p.Y)), std::abs(static_cast<double>(p.Y) - h));
        return std::hypot(dx, dy);
    };
    const double cover = 2 * std::min(farthest(a), farthest(b)) + 4;
    return cover < width ? static_cast<int>(cover) : width;
}

}  // namespace

int Canvas::devicePenWidth() const {
    if (penScale_ == 1.0) return std::max(1, penWidth_);
    const double w = std::round(static_cast<double>(penWidth_) * penScale_);
    return static_cast<int>(std::clamp(w, 1.0, static_cast<double>(INT32_MAX)));
}

QRect Canvas::lineBox(imaging::TPoint from, imaging::TPoint to, int width) const {
    // The band reaches half the width beyond the line on every side; a pixel more
    // covers rounding.
    const std::int64_t reach = width / 2 + 2;
    auto clampToInt = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    const QRect box(QPoint(clampToInt(std::int64_t{std::min(from.X, to.X)} - reach),
                           clampToInt(std::int64_t{std::min(from.Y, to.Y)} - reach)),
                    QPoint(clampToInt(std::int64_t{std::max(from.X, to.X)} + reach),
                           clampToInt(std::int64_t{std::max(from.Y, to.Y)} + reach)));
    return box.intersected(QRect(0, 0, raster_->width(), raster_->height()));
}

QRect Canvas::lineReach(int x, int y) const {
    if (raster_ == nullptr || raster_->empty()) return {};
    const imaging::TPoint to{x, y};
    return lineBox(penPos_, to,
                   usefulWidth(devicePenWidth(), penPos_, to, raster_->width(), raster_->height()));
}

QRect Canvas::lineTo(int x, int y) {
    const imaging::TPoint from = penPos_;
    penPos_ = {x, y};
    if (raster_ == nullptr || raster_->empty()) return {};
    const int width =
        usefulWidth(devicePenWidth(), from, penPos_, raster_->width(), raster_->height());
    QImage view = imageView(*raster_);
    {
        QPainter p(&view);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QColor(imaging::redOf(penColor_), imaging::greenOf(penColor_),
                        imaging::blueOf(penColor_)));
        pen.setWidth(width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // A zero-length line with a round cap paints nothing; a point paints the dot.
        if (from == penPos_) {
            p.drawPoint(QPoint(x, y));
        } else {
            p.drawLine(QPoint(from.X, from.Y), QPoint(x, y));
        }
    }
    return lineBox(from, penPos_, width);
}

QRect Canvas::drawFocusRect(const imaging::TRect& r) {
    if (raster_ == nullptr || raster_->empty()) return {};
    if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
    const int w = raster_->width();
    const int h = raster_->height();
    auto invert = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= w || py >= h || ((px + py) & 1) != 0) return;
        imaging::TRGBStr& p = raster_->row(py)[px];
        p.B = static_cast<std::uint8_t>(~p.B);
        p.G = static_cast<std::uint8_t>(~p.G);
        p.R = static_cast<std::uint8_t>(~p.R);
    };
    const int right = r.Right - 1;
    const int bottom = r.Bottom - 1;
    // Each pixel of the frame once, also where the frame is one pixel wide or
    // high; only the part on the raster is visited.
    const int x0 = std::max(r.Left, 0);
    const int x1 = std::min(right, w - 1);
    for (int px = x0; px <= x1; ++px) {
        invert(px, r.Top);
        if (bottom != r.Top) invert(px, bottom);
    }
    const int y0 = std::max(r.Top + 1, 0);
    const int y1 = std::min(bottom - 1, h - 1);
    for (int py = y0; py <= y1; ++py) {
        invert(r.Left, py);
        if (right != r.Left) invert(right, py);
    }
    return QRect(QPoint(r.Left, r.Top), QPoint(right, bottom)).intersected(QRect(0, 0, w, h));
}

}  // namespace vcl
