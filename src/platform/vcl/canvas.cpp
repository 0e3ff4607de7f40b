/*
 * Draws a line from the remembered pen position into the raster and returns the rectangle that the
 * line may have touched, clipped to the raster.
 */
#include "canvas.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "raster_view.h"

namespace vcl {

QRect Canvas::lineTo(int x, int y) {
    const imaging::TPoint from = penPos_;
    // The pen moves even when there is no raster to draw on, so the next line still starts here.
    penPos_ = {x, y};
    if (raster_ == nullptr || raster_->empty()) return {};
    const int width = std::max(1, penWidth_);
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
        p.drawLine(QPoint(from.X, from.Y), QPoint(x, y));
    }
    // The band reaches half the width beyond the line on every side; a pixel more
    // covers rounding.
    const int reach = width / 2 + 2;
    // Width 3 gives a reach of 3: a line from (10, 10) to (20, 10) yields x 7 to 23 and y 7 to 13.
    const QRect box = QRect(QPoint(std::min(from.X, x), std::min(from.Y, y)),
                            QPoint(std::max(from.X, x), std::max(from.Y, y)))
                          .adjusted(-reach, -reach, reach, reach);
    return box.intersected(QRect(0, 0, raster_->width(), raster_->height()));
}

}  // namespace vcl
