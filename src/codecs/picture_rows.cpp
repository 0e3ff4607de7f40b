/*
 * Maps the rows of a decoded picture onto a raster that shows part of a screen. The constructor
 * fixes the overlap and picks one of two paths. Without a reduction, span() points into the raster
 * itself, and put() and finish() do nothing. With one, each row must pass through span(), the
 * decoder's writes and put() before the next, and finish() copies the visible part unless the
 * reducer wrote straight into the raster.
 */
#include "codecs/picture_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/area_reduce.h"

namespace codecs {

namespace {
constexpr double kMinScale = 1.05;
constexpr double kMaxScale = 8;
}  // namespace

PicturePlacement placePicture(QPoint origin, int width, int height, int left, int top,
                              const imaging::Raster& into) {
    PicturePlacement p{};
    // Intersects in screen coordinates, then takes the origin off. With origin x -100, width 1920,
    // left 0 and a raster 800 wide, x0 is 100 and x1 is 900. Rectangles that do not meet give x0
    // >= x1 or y0 >= y1.
    p.x0 = std::max<std::int64_t>(left, origin.x()) - origin.x();
    p.y0 = std::max<std::int64_t>(top, origin.y()) - origin.y();
    p.x1 = std::min<std::int64_t>(std::int64_t{left} + into.width(),
                                  std::int64_t{origin.x()} + width) -
           origin.x();
    p.y1 = std::min<std::int64_t>(std::int64_t{top} + into.height(),
                                  std::int64_t{origin.y()} + height) -
           origin.y();
    p.whole = p.x0 + origin.x() == left && p.y0 + origin.y() == top &&
              p.x1 + origin.x() == std::int64_t{left} + into.width() &&
              p.y1 + origin.y() == std::int64_t{top} + into.height();
    return p;
}

bool PictureRows::fits(QSize size, QSize screen) {
    if (size == screen) return true;
    if (screen.width() <= 0 || screen.height() <= 0) return false;
    const double sx = static_cast<double>(size.width()) / screen.width();
    const double sy = static_cast<double>(size.height()) / screen.height();
    // No desktop scales its outputs by less than 5 % (a picture a pixel larger is
    // another picture), nor by more than 8.
    if (sx < kMinScale || sy < kMinScale || sx > kMaxScale || sy > kMaxScale) return false;
    // One factor for both sides, each side rounded to a whole pixel.
    const double s = (sx + sy) / 2;
    // 1708 x 960 passes for 1366 x 768: s is about 1.2502, and the products 1707.75 and 960.14 are
    // within a pixel. 2400 x 1400 fails for 1920 x 1080, as 1920 * s is about 2444.
    return std::abs(screen.width() * s - size.width()) <= 1.0 + 1e-9 * size.width() &&
           std::abs(screen.height() * s - size.height()) <= 1.0 + 1e-9 * size.height();
}

PictureRows::PictureRows(QSize size, QSize screen, QPoint origin, int left, int top,
                         imaging::Raster& into)
    : origin_(origin), left_(left), top_(top), into_(into) {
    place_ = placePicture(origin, screen.width(), screen.height(), left, top, into);
    if (!place_.whole) into.fill(imaging::TRGBStr{});
    if (size == screen) {
        // Rows above y0 still count, since a decoder may need them to unfilter later ones.
        rowsNeeded_ = place_.empty() ? 0 : place_.y1;
        return;
    }
    // No reducer is made and rowsNeeded_ stays 0, so a reader can stop here.
    if (place_.empty()) return;
    // The reduced picture is the screen's; only where the raster is exactly that does
    // the reduction go straight into it.
    const bool straight = place_.whole && place_.x0 == 0 && place_.y0 == 0 &&
                          into.width() == screen.width() && into.height() == screen.height();
    // Must come before the reducer, which is given this raster to write into.
    if (!straight) whole_ = imaging::Raster::uninitialized(screen.width(), screen.height());
    reducer_ = std::make_unique<imaging::AreaReducer>(size.width(), size.height(),
                                                      straight ? into : whole_);
    row_.resize(static_cast<std::size_t>(size.width()) * 3);
    rowsNeeded_ = size.height();
}

// Defined here because unique_ptr needs the complete AreaReducer, which the header only declares.
PictureRows::~PictureRows() = default;

std::int64_t PictureRows::rowsNeeded() const {
    return rowsNeeded_;
}

PictureRows::Span PictureRows::span(std::int64_t y) {
    // Every reduced row shares this one buffer, so the next row overwrites it.
    if (reducer_) return {row_.data(), 0, static_cast<std::int64_t>(row_.size() / 3)};
    if (y < place_.y0 || y >= place_.y1 || place_.empty()) return {nullptr, 0, 0};
    std::uint8_t* to = into_.scanLine(static_cast<int>(y + origin_.y() - top_)) +
                       3 * (place_.x0 + origin_.x() - left_);
    return {to, place_.x0, place_.x1};
}

void PictureRows::put(std::int64_t) {
    if (reducer_) reducer_->pushRow(row_.data());
}

void PictureRows::finish() {
    // An empty whole_ means the reducer already wrote into the raster.
    if (!reducer_ || whole_.empty()) return;
    const auto bytes = static_cast<std::size_t>(place_.x1 - place_.x0) * 3;
    for (std::int64_t y = place_.y0; y < place_.y1; ++y) {
        std::memcpy(into_.scanLine(static_cast<int>(y + origin_.y() - top_)) +
                        3 * (place_.x0 + origin_.x() - left_),
                    whole_.scanLine(static_cast<int>(y)) + 3 * place_.x0, bytes);
    }
    whole_.clear();
}

}  // namespace codecs
