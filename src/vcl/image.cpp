#include "image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <new>

#include "application.h"
#include "compose.h"
#include "imaging/transform_engine.h"
#include "pixels.h"

namespace vcl {

namespace {

// At least this many pixels in all before renderParts() offers rows to the helper
// thread.
constexpr std::int64_t kPartsThreadedWork = std::int64_t{1} << 14;

// How a layer's pixels become the window's: as they are, over the layer beneath
// where the see-through colour is, or left clear there.
ComposeMode composeModeFor(bool transparent, bool overUnderlay) {
    if (!transparent) return ComposeMode::Opaque;
    return overUnderlay ? ComposeMode::OverUnderlay : ComposeMode::KeyToClear;
}

// Pixels of the paint buffer (4 bytes each): 1 MiB, a few dozen rows of a screen.
constexpr std::size_t kStripPixels = std::size_t{1} << 18;

// Painting happens on the GUI thread only; the layers take turns with one buffer.
std::vector<std::uint32_t>& paintStrip() {
    static std::vector<std::uint32_t> strip;
    return strip;
}

// Rows of a band `width` pixels wide, at most `height`.
int bandRows(int width, int height) {
    return std::clamp(static_cast<int>(kStripPixels / static_cast<std::size_t>(std::max(width, 1))),
                      1, std::max(height, 1));
}

bool reserve(std::size_t count) {
    std::vector<std::uint32_t>& strip = paintStrip();
    if (strip.size() >= count) return true;
    try {
        strip.resize(count);  // zero-filled: every page is touched here
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

void Image::reservePaintBuffer() {
    // A band of any width up to kStripPixels pixels wide fits in kStripPixels.
    reserve(kStripPixels);
}

void Image::releasePaintBuffer() {
    std::vector<std::uint32_t>().swap(paintStrip());
}

std::size_t Image::paintBufferBytes() {
    return paintStrip().capacity() * sizeof(std::uint32_t);
}

Image::Image(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void Image::pictureChanged() {
    // An empty picture leaves an auto-sized layer's size as it was.
    if (autoSize_ && !picture_.empty()) {
        setPixelGeometry(
            QRect(pixelGeometry_.topLeft(), QSize(picture_.width(), picture_.height())));
    }
    updateOpacity();
    update();
}

void Image::pictureChanged(const QRect& pixels) {
    pictureChanged(QRegion(pixels));
}

void Image::pictureChanged(const QRegion& pixels) {
    if (pixels.isEmpty()) return;
    if (transparent_ && paintedKey_ && *paintedKey_ != transparentColor()) {
        update();
        return;
    }
    if (showNow(pixels)) return;
    // The units that cover those device pixels, a unit more all round: the toolkit
    // rounds a part's edges on its own.
    const QPoint origin = layerOrigin();
    const QPoint corner = mapTo(window(), QPoint(0, 0));
    const double s = pixelRatio(this);
    QRegion units;
    for (const QRect& r : pixels)
        units += unitsCovering(r.translated(origin), s).translated(-corner).adjusted(-1, -1, 1, 1);
    update(units);
}

QPoint Image::layerOrigin() const {
    // The parent's corner lies on a device pixel (a unit's edge, rounded as the
    // toolkit rounds it); the layer lies pixelGeometry's corner from there.
    const QWidget* parent = parentWidget();
    if (parent == nullptr || isWindow()) return {};
    return toDevice(parent->mapTo(window(), QPoint(0, 0)), pixelRatio(this)) +
           pixelGeometry_.topLeft();
}

QPointF Image::unitsAt(QPoint pixel) const {
    const double s = pixelRatio(this);
    const QPoint device = layerOrigin() + pixel;
    const QPointF inWindow((device.x() + 0.5) / s, (device.y() + 0.5) / s);
    return inWindow - QPointF(mapTo(window(), QPoint(0, 0)));
}

QRect Image::windowDevice(const QRect& units) const {
    return toDevice(units.translated(mapTo(window(), QPoint(0, 0))), pixelRatio(this));
}

void Image::invertFrame(const imaging::TRect& r) {
    if (canvas_.drawFocusRect(r).isEmpty()) return;
    const int w = r.Right - r.Left;
    const int h = r.Bottom - r.Top;
    pictureChanged(QRect(r.Left, r.Top, w, 1));
    pictureChanged(QRect(r.Left, r.Bottom - 1, w, 1));
    pictureChanged(QRect(r.Left, r.Top, 1, h));
    pictureChanged(QRect(r.Right - 1, r.Top, 1, h));
}

void Image::setPicture(imaging::Raster picture) {
    picture_ = std::move(picture);
    pictureChanged();
}

void Image::setTransparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    updateOpacity();
    update();
}

void Image::setAutoSize(bool on) {
    autoSize_ = on;
    if (on) pictureChanged();
}

void Image::setUnderlay(const Image* underlay) {
    underlay_ = underlay;
    updateOpacity();
}

void Image::setPixelGeometry(const QRect& r) {
    pixelGeometry_ = r;
    setGeometry(unitsCovering(r, pixelRatio(this)));
    updateOpacity();
}

imaging::TRGBStr Image::transparentColor() const {
    if (picture_.empty()) return {};
    return picture_.pixel(0, picture_.height() - 1);
}

bool Image::paintsEveryPixel() const {
    const QSize size = pixelGeometry_.size();
    if (picture_.width() < size.width() || picture_.height() < size.height()) return false;
    // At a scale where the layer's edges fall inside units, the widget reaches past
    // them: the toolkit must paint what lies beneath there.
    if (toDevice(geometry(), pixelRatio(this)) != pixelGeometry_) return false;
    if (!transparent_) return true;
    return underlay_ != nullptr && underlay_->pixelGeometry_ == pixelGeometry_ &&
           underlay_->picture_.width() >= size.width() &&
           underlay_->picture_.height() >= size.height() && !underlay_->transparent_;
}

void Image::updateOpacity() {
    setAttribute(Qt::WA_OpaquePaintEvent, paintsEveryPixel());
}

void Image::render(const QRect& pixels, std::uint32_t* out, std::size_t outStride) const {
    const QRect area = pixels.intersected(QRect(0, 0, picture_.width(), picture_.height()));
    if (area.isEmpty()) return;
    const int x0 = area.left();
    const int n = area.width();
    const imaging::TRGBStr key = transparentColor();
    const imaging::Raster* under = underlay_ != nullptr ? &underlay_->picture_ : nullptr;
    const ComposeMode mode = composeModeFor(transparent_, under != nullptr && paintsEveryPixel());
    // A whole screen is a few million pixels: both cores share the rows.
    const std::int64_t work = static_cast<std::int64_t>(area.width()) * area.height();
    imaging::detail::forRowChunks(
        area.height(), work, imaging::detail::bestEngine(), [&](int first, int last, int) {
            for (int r = first; r < last; ++r) {
                const int y = area.top() + r;
                std::uint32_t* o = out + static_cast<std::size_t>(y - pixels.top()) * outStride +
                                   (x0 - pixels.left());
                composeRow(picture_.row(y) + x0,
                           mode == ComposeMode::OverUnderlay ? under->row(y) + x0 : nullptr, key,
                           mode, o, n);
            }
        });
}

void Image::renderParts(std::span<const QRect> parts, QPoint shift, std::uint32_t* out,
                        std::size_t outStride) const {
    if (parts.size() == 1) {
        const QRect& p = parts.front();
        render(p,
               out + static_cast<std::size_t>(p.top() + shift.y()) * outStride +
                   static_cast<std::size_t>(p.left() + shift.x()),
               outStride);
        return;
    }
    const QRect whole(0, 0, picture_.width(), picture_.height());
    QVarLengthArray<QRect, 16> areas;
    QVarLengthArray<int, 17> firstRow;  // of each area in the rows of all, then the count
    int rows = 0;
    std::int64_t work = 0;
    for (const QRect& p : parts) {
        const QRect area = p & whole;
        if (area.isEmpty()) continue;
        areas.push_back(area);
        firstRow.push_back(rows);
        rows += area.height();
        work += static_cast<std::int64_t>(area.width()) * area.height();
    }
    if (rows == 0) return;
    firstRow.push_back(rows);
    const imaging::TRGBStr key = transparentColor();
    const imaging::Raster* under = underlay_ != nullptr ? &underlay_->picture_ : nullptr;
    const ComposeMode mode = composeModeFor(transparent_, under != nullptr && paintsEveryPixel());
    // Composing is bound by memory, not arithmetic: a few of a screen's rows in
    // all are already worth the helper thread.
    imaging::detail::Engine engine = imaging::detail::bestEngine();
    engine.minThreadedWork = kPartsThreadedWork;
    imaging::detail::forRowChunks(rows, work, engine, [&](int first, int last, int) {
        auto k = static_cast<std::size_t>(
            std::upper_bound(firstRow.begin(), firstRow.end(), first) - firstRow.begin() - 1);
        for (int r = first; r < last; ++r) {
            while (r >= firstRow[k + 1]) ++k;
            const QRect& area = areas[k];
            const int y = area.top() + (r - firstRow[k]);
            std::uint32_t* o = out + static_cast<std::size_t>(y + shift.y()) * outStride +
                               static_cast<std::size_t>(area.left() + shift.x());
            composeRow(picture_.row(y) + area.left(),
                       mode == ComposeMode::OverUnderlay ? under->row(y) + area.left() : nullptr,
                       key, mode, o, area.width());
        }
    });
}

void Image::paintEvent(QPaintEvent* e) {
    if (picture_.empty()) return;
    const double ratio = pixelRatio(this);
    const QPoint origin = layerOrigin();
    QRect pixels = windowDevice(e->rect()).translated(-origin);
    pixels &= QRect(0, 0, picture_.width(), picture_.height());
    pixels &= QRect(QPoint(0, 0), pixelGeometry_.size());
    if (pixels.isEmpty()) return;

    paintedKey_ = transparentColor();
    const bool withAlpha = transparent_ && !paintsEveryPixel();
    QPainter p(this);
    if (!withAlpha && paintStraight(p, e->region())) return;
    if (!withAlpha) p.setCompositionMode(QPainter::CompositionMode_Source);
    // Band by band through a buffer of at most kStripPixels, shared by every layer:
    // a whole screen is painted without a second screen-sized copy of it.
    const int rows = bandRows(pixels.width(), pixels.height());
    const std::size_t count =
        static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(rows);
    // Should even a band fail, the layer stays unpainted rather than raising an error
    // in the middle of painting.
    if (!reserve(count)) return;
    std::vector<std::uint32_t>& strip = paintStrip();
    for (int top = pixels.top(); top <= pixels.bottom(); top += rows) {
        const QRect band(pixels.left(), top, pixels.width(),
                         std::min(rows, pixels.bottom() + 1 - top));
        render(band, strip.data(), static_cast<std::size_t>(band.width()));
        QImage image(reinterpret_cast<uchar*>(strip.data()), band.width(), band.height(),
                     band.width() * 4,
                     withAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        // Placed by its device pixel in the window, which need not lie on one of this
        // widget's units.
        p.drawImage(
            toUnits(origin + band.topLeft(), ratio) - QPointF(mapTo(window(), QPoint(0, 0))),
            image);
    }
}

QPoint Image::layerPoint(const QMouseEvent* e) const {
    // The position in the window, which the toolkit keeps exact; the one in this
    // widget it may round to whole units, half a device pixel off at a scale of 2.
    // A move that the toolkit makes up itself (on entering a widget) has no position
    // in the window: the widget's own serves then.
    QPointF inWindow = mapTo(window(), e->position());
    const QPointF scene = e->scenePosition();
    if (std::abs(scene.x() - inWindow.x()) < 1 && std::abs(scene.y() - inWindow.y()) < 1)
        inWindow = scene;
    return deviceAt(inWindow, pixelRatio(this)) - layerOrigin();
}

void Image::mousePressEvent(QMouseEvent* e) {
    const QPoint p = layerPoint(e);
    if (OnMouseDown) runHandler([&] { OnMouseDown(e->button(), e->modifiers(), p.x(), p.y()); });
    e->accept();
}

void Image::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = layerPoint(e);
    if (OnMouseMove) runHandler([&] { OnMouseMove(e->buttons(), e->modifiers(), p.x(), p.y()); });
    e->accept();
}

void Image::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = layerPoint(e);
    if (OnMouseUp) runHandler([&] { OnMouseUp(e->button(), e->modifiers(), p.x(), p.y()); });
    e->accept();
}

}  // namespace vcl
