// A picture layer: a widget that shows a raster at its natural size, the raster's
// top-left pixel at the widget's top-left corner, clipped at the widget's edges.
// A transparent layer leaves out every pixel that has exactly the colour of its
// raster's bottom-left pixel, so what lies beneath shows there; the colour is read
// again at every paint, so drawing over that pixel changes it at once.
// Only the damaged part is painted.
#pragma once

#include <QWidget>

class QBackingStore;
class QPainter;
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "canvas.h"
#include "imaging/raster.h"

namespace vcl {

class Image : public QWidget {
    Q_OBJECT
  public:
    explicit Image(QWidget* parent);

    imaging::Raster& picture() { return picture_; }
    const imaging::Raster& picture() const { return picture_; }
    // Call after the raster was changed in place: resizes an auto-sized layer to a
    // non-empty picture (an empty one leaves the size as it was) and repaints.
    void pictureChanged();
    // Repaints part of the raster (raster coordinates), e.g. after a stroke.
    void pictureChanged(const QRect& pixels);
    // The same for several parts at once, shown in one hand-over to the display
    // (an undone stroke's tiles).
    void pictureChanged(const QRegion& pixels);
    void setPicture(imaging::Raster picture);
    // Inverts the dotted frame of r on the picture (Canvas::drawFocusRect; the same
    // rectangle again takes it away) and repaints the frame's four edges, not the
    // area inside.
    void invertFrame(const imaging::TRect& r);

    Canvas& canvas() { return canvas_; }

    bool transparent() const { return transparent_; }
    void setTransparent(bool on);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);

    // A layer lying exactly beneath this one at the same place and size. A
    // transparent layer with one shows the underlay's pixels itself, in one pass,
    // instead of having the toolkit paint both layers.
    void setUnderlay(const Image* underlay);

    // Place and size in device pixels, relative to the parent, at any display scale:
    // the raster's pixel (0, 0) lies on that device pixel. The widget itself takes
    // the smallest rectangle in units that covers it (a device pixel need not fall
    // on a unit's edge).
    QRect pixelGeometry() const { return pixelGeometry_; }
    void setPixelGeometry(const QRect& r);
    // Where the raster's pixel (0, 0) lies in the window, in device pixels.
    QPoint layerOrigin() const;
    // A layer pixel's centre as a position in this widget's units (where a pointer
    // on that device pixel arrives).
    QPointF unitsAt(QPoint pixel) const;

    // The colour that a transparent layer leaves out (its raster's bottom-left pixel).
    imaging::TRGBStr transparentColor() const;

    // Paints the part `pixels` (layer coordinates) of what this layer shows into
    // `out` (32-bit 0xffRRGGBB pixels, `outStride` pixels a row), the way paint
    // events do. Pixels left out by the transparency rule with no underlay get
    // alpha 0. Exposed for benchmarks and tests.
    void render(const QRect& pixels, std::uint32_t* out, std::size_t outStride) const;
    // The same for several parts at once (layer coordinates, none overlapping), each
    // into `out` at its place shifted by `shift`, as one share of rows for the helper
    // thread: many small parts together are worth a second core, where each alone
    // is not.
    void renderParts(std::span<const QRect> parts, QPoint shift, std::uint32_t* out,
                     std::size_t outStride) const;

    // Whether a layer that paints every pixel of its part paints straight into
    // `store` (no buffer between, see paintStraight).
    static bool paintsStraightInto(QBackingStore* store);
    // Makes the paint buffer that all layers share (1 MiB) ready, so that the first
    // paint through it does not wait for fresh memory. Gives up quietly when memory
    // runs out (a paint tries again).
    static void reservePaintBuffer();
    // Gives the paint buffer back; a later paint through it makes it anew.
    static void releasePaintBuffer();
    // Bytes the paint buffer holds now.
    static std::size_t paintBufferBytes();

    // Pointer input, in layer coordinates (device pixels from the top-left pixel).
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
    std::function<void(Qt::MouseButtons, Qt::KeyboardModifiers, int, int)> OnMouseMove;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseUp;

  signals:
    // A part (layer coordinates) was handed to the display straight away, without
    // a paint event.
    void shownDirectly(const QRect& pixels);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool paintsEveryPixel() const;
    // The device pixels of the window that a rectangle of this widget's units covers.
    QRect windowDevice(const QRect& units) const;
    // Shows a changed part at once, without a paint event, where that shows exactly
    // what a paint would; false where it cannot (image_direct.cpp).
    bool showNow(const QRegion& pixels);
    // A paint event's part composed straight into the backing store that `p` paints
    // into, without a buffer between; false where `p` paints elsewhere (a grab).
    bool paintStraight(QPainter& p, const QRegion& region);
    void updateOpacity();
    QPoint layerPoint(const QMouseEvent* e) const;

    imaging::Raster picture_;
    Canvas canvas_{&picture_};
    const Image* underlay_ = nullptr;
    bool transparent_ = false;
    bool autoSize_ = false;
    QRect pixelGeometry_;
    // The see-through colour of the last paint: when a change of the raster changes
    // it, the whole layer must be painted again, not only the changed part.
    std::optional<imaging::TRGBStr> paintedKey_;
};

}  // namespace vcl
