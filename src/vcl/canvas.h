// The pen of a raster: a colour, a width and a current point. Lines are drawn
// straight into the raster's memory, solid and without anti-aliasing, so that a
// stroke has exactly the pen's colour (the eraser and the see-through colour rely
// on it). Wide pens have round ends and joins.
#pragma once

#include <QRect>

#include "imaging/raster.h"
#include "imaging/types.h"

namespace vcl {

class Canvas {
  public:
    explicit Canvas(imaging::Raster* raster) : raster_(raster) {}

    imaging::TColor penColor() const { return penColor_; }
    void setPenColor(imaging::TColor c) { penColor_ = c; }
    int penWidth() const { return penWidth_; }
    // Widths below 1 draw 1 pixel wide.
    void setPenWidth(int w) { penWidth_ = w; }
    // The display's scale factor: a pen of width w draws w times this many device
    // pixels wide (rounded), so that a line looks as wide at every scale. 1 at first.
    double penScale() const { return penScale_; }
    void setPenScale(double s) { penScale_ = s > 0 ? s : 1.0; }
    // The width in device pixels that lines are drawn with now (at least 1).
    int devicePenWidth() const;
    imaging::TPoint penPos() const { return penPos_; }

    void moveTo(int x, int y) { penPos_ = {x, y}; }
    // Draws from the pen position to (x, y) and leaves the pen there; when both
    // ends coincide, a dot of the pen's width. Returns the rectangle of the raster
    // that may have changed (empty when nothing could).
    QRect lineTo(int x, int y);
    // The rectangle that lineTo(x, y) would return now, without drawing: every pixel
    // the line may change lies in it (the undo history saves it first).
    QRect lineReach(int x, int y) const;

    // Inverts a dotted one-pixel frame along the inside of r (right and bottom
    // edges outside): every other pixel, those where x + y is even. Drawing the
    // same rectangle twice restores every pixel. An empty rectangle draws nothing.
    // Returns the rectangle of the raster that changed.
    QRect drawFocusRect(const imaging::TRect& r);

  private:
    QRect lineBox(imaging::TPoint from, imaging::TPoint to, int width) const;

    imaging::Raster* raster_;
    imaging::TColor penColor_ = imaging::clBlack;
    int penWidth_ = 1;
    double penScale_ = 1.0;
    imaging::TPoint penPos_;
};

}  // namespace vcl
