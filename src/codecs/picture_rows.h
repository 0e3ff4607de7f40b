// Where the rows of a picture of the screen go as a reader decodes them. The picture
// covers the screen from `origin`; the raster `into` receives the part at (left, top)
// of its size, black where the picture does not reach. A desktop whose output is
// scaled hands out its pictures in the output's device pixels, larger than the
// screen the program's windows see: such a picture is reduced to the screen's size
// by area averaging as its rows come in, never held whole.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/raster.h"

namespace imaging {
class AreaReducer;
}

namespace codecs {

// Where a picture of width x height, whose pixel (0, 0) lies at `origin`, meets a
// raster whose pixel (0, 0) lies at (left, top): the picture's columns x0..x1 and
// rows y0..y1 (right and bottom outside) that land in it, and whether they cover
// the whole raster (else the rest of it is black).
struct PicturePlacement {
    std::int64_t x0, y0, x1, y1;
    bool whole;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
PicturePlacement placePicture(QPoint origin, int width, int height, int left, int top,
                              const imaging::Raster& into);

class PictureRows {
  public:
    // Whether a picture of `size` can stand for a screen of `screen`: the same size,
    // or larger on both axes by one factor from 1.05 to 8 (a scaled output's device
    // pixels; the sides may each be a pixel off from an exact product).
    static bool fits(QSize size, QSize screen);

    // A picture of `size` (which fits `screen`) whose pixel (0, 0) lies at `origin`
    // of the screen; its part at (left, top) goes into `into`. Fills what the picture
    // does not reach with black at once. Throws imaging::Error when a reduction's
    // memory cannot be had.
    PictureRows(QSize size, QSize screen, QPoint origin, int left, int top, imaging::Raster& into);
    ~PictureRows();
    PictureRows(const PictureRows&) = delete;
    PictureRows& operator=(const PictureRows&) = delete;

    // Whether the picture is reduced (its rows must then come in order).
    bool reduced() const { return reducer_ != nullptr; }
    // Rows [0, rowsNeeded()) of the picture are needed; none below.
    std::int64_t rowsNeeded() const;

    // Where the pixels x0..x1 (right outside) of the picture's row y go as blue, green,
    // red: straight into the raster, or when reduced into a row of scratch that put()
    // hands on (then the whole row). `to` is null for a row that lands nowhere. Without
    // a reduction, rows may be written in any order and from several threads.
    struct Span {
        std::uint8_t* to;
        std::int64_t x0, x1;
    };
    Span span(std::int64_t y);
    // Row y has been written where span(y) said.
    void put(std::int64_t y);
    // Every needed row is in: a reduced picture lands in the raster.
    void finish();

  private:
    QPoint origin_;
    int left_, top_;
    imaging::Raster& into_;
    PicturePlacement place_{};  // in the screen's pixels when reduced
    std::int64_t rowsNeeded_ = 0;
    // A reduction: straight into `into_` where it is exactly the reduced picture, else
    // into a picture of the screen's size whose part is copied at the end.
    std::unique_ptr<imaging::AreaReducer> reducer_;
    imaging::Raster whole_;
    std::vector<std::uint8_t> row_;
};

}  // namespace codecs
