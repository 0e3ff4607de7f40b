// A QImage that paints straight into a Raster's memory (no copy): the raster's
// rows are laid out exactly as QImage::Format_BGR888 expects them.
#pragma once

#include <QImage>

#include "imaging/raster.h"

namespace vcl {

inline QImage imageView(imaging::Raster& r) {
    if (r.empty()) return {};
    return QImage(r.bits(), r.width(), r.height(), static_cast<qsizetype>(r.stride()),
                  QImage::Format_BGR888);
}

inline const QImage constImageView(const imaging::Raster& r) {
    if (r.empty()) return {};
    return QImage(r.bits(), r.width(), r.height(), static_cast<qsizetype>(r.stride()),
                  QImage::Format_BGR888);
}

// Copies any QImage into a new raster.
imaging::Raster toRaster(const QImage& image);

}  // namespace vcl
