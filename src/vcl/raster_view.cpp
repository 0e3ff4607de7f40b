/*
 * Copies an image of any format into a raster by way of BGR888.
 */
#include "raster_view.h"

#include <cstring>

namespace vcl {

imaging::Raster toRaster(const QImage& image) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    imaging::Raster r = imaging::Raster::uninitialized(bgr.width(), bgr.height());
    // Row padding is left out: 3 pixels use 9 bytes, though a QImage row may take 12.
    const std::size_t used = static_cast<std::size_t>(r.width()) * 3;
    for (int y = 0; y < r.height(); ++y) std::memcpy(r.scanLine(y), bgr.constScanLine(y), used);
    return r;
}

}  // namespace vcl
