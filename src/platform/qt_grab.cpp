#include "platform/qt_grab.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <bit>
#include <cstdint>

#include "imaging/pixel_convert.h"

namespace platform {

bool grabWithQt(int left, int top, imaging::Raster& into) {
    return grabWithQt(qGuiApp ? QGuiApplication::primaryScreen() : nullptr, left, top, into);
}

bool grabWithQt(QScreen* screen, int left, int top, imaging::Raster& into) {
    if (into.empty()) return true;
    if (!qGuiApp) return false;
    if (!screen) return false;
    // Qt keeps a screen's top-left corner in the same place in device and in scaled
    // coordinates, so the grab's pixel (0, 0) lies at the geometry's top-left corner.
    const QPoint origin = screen->geometry().topLeft();
    const QImage image = screen->grabWindow(0).toImage();
    if (image.isNull()) return false;
    copyScreenImage(image, origin, left, top, into);
    return true;
}

void copyScreenImage(QImage image, QPoint origin, int left, int top, imaging::Raster& into) {
    if (into.empty()) return;
    // The row loop reads pixels as 32-bit QRgb, which other formats would not fit.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_RGB32);

    // In 64 bits, since left plus width may exceed an int. With left -10, width 100 and a
    // 1920-wide picture at 0, x runs from 0 to 90.
    const std::int64_t x0 = std::max<std::int64_t>(left, origin.x());
    const std::int64_t y0 = std::max<std::int64_t>(top, origin.y());
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{left} + into.width(),
                                                   std::int64_t{origin.x()} + image.width());
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{top} + into.height(),
                                                   std::int64_t{origin.y()} + image.height());
    const bool whole = x0 == left && y0 == top && x1 == std::int64_t{left} + into.width() &&
                       y1 == std::int64_t{top} + into.height();
    // A fully covered raster skips the fill, as the copy overwrites every pixel.
    if (!whole) into.fill(imaging::TRGBStr{});
    // Must follow the fill, and keeps a negative width from becoming a huge count.
    if (x0 >= x1 || y0 >= y1) return;  // the picture lies wholly outside
    for (std::int64_t y = y0; y < y1; ++y) {
        const auto* from =
            reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y - origin.y()))) +
            (x0 - origin.x());
        // In the example above, picture column 0 lands in raster column 10.
        imaging::TRGBStr* to = into.row(static_cast<int>(y - top)) + (x0 - left);
        const std::size_t count = static_cast<std::size_t>(x1 - x0);
        if constexpr (std::endian::native == std::endian::little) {
            // 0xffRRGGBB in memory order is blue, green, red, 0xff.
            imaging::convertBgrxToBgr(reinterpret_cast<const std::uint8_t*>(from),
                                      reinterpret_cast<std::uint8_t*>(to), count);
        } else {
            // Here the bytes lie in another order, so channels are taken by value.
            for (std::size_t i = 0; i < count; ++i)
                to[i] = imaging::TRGBStr{static_cast<std::uint8_t>(qBlue(from[i])),
                                         static_cast<std::uint8_t>(qGreen(from[i])),
                                         static_cast<std::uint8_t>(qRed(from[i]))};
        }
    }
}

}  // namespace platform
