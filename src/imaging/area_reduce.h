// Reduction of a 24-bit picture by area averaging, fed one source row at a time: how a
// screenshot in device pixels (3840 x 2160 on an output scaled by 2) becomes a picture
// of the screen's logical size (1920 x 1080).
//
// Destination pixel (x, y) of a W x H result from a srcW x srcH source covers the source
// rectangle [x * srcW / W, (x + 1) * srcW / W) x [y * srcH / H, (y + 1) * srcH / H). Each
// of its channels is the mean of the source over that rectangle: every source pixel
// weighted by the area it shares with the rectangle, the sum divided by the rectangle's
// area, rounded to the nearest integer with halves up. With the columns measured in
// 1/W of a source pixel and the rows in 1/H, every edge and every shared area is an
// integer, so the rounding is (sum + n / 2) / n in integer arithmetic (n the area):
// exact, and the same on every machine. At whole factors (srcW = s * W) that is the
// plain box average of the s x s source pixels; at the same size it is a copy.
//
// Why this filter for a picture of the screen: every source pixel counts, with the same
// total weight as every other, and no weight is negative, so a result never leaves the
// range of the pixels it averages. Text and the sharp edges of windows come out a
// little softer but with no halo, ringing or overshoot, which the sharper filters
// (bicubic, windowed sinc) draw around them; and a flat area stays exactly its colour.
#pragma once

#include <cstdint>
#include <memory>

#include "raster.h"
#include "transform_engine.h"

namespace imaging {

namespace detail {
class AreaRows;  // how the rows are reduced: a copy, halves, or the general sums
}  // namespace detail

// Takes the source rows in order and writes each destination row into `into` as soon
// as the last source row it covers has come in. Holds two rows of sums at most, never
// the source picture.
class AreaReducer {
  public:
    // From srcWidth x srcHeight to the size of `into`, which must be at most the
    // source's size on each axis. Throws imaging::Error for a negative or empty size, a
    // destination larger than the source on either axis, or a source larger than any
    // raster. `into` must keep its size while rows come in.
    AreaReducer(int srcWidth, int srcHeight, Raster& into);
    // The same with a chosen instruction set (tests and benchmarks).
    AreaReducer(int srcWidth, int srcHeight, Raster& into, detail::Isa isa);
    ~AreaReducer();
    AreaReducer(const AreaReducer&) = delete;
    AreaReducer& operator=(const AreaReducer&) = delete;

    // The next source row: srcWidth blue-green-red pixels. Rows past the last are ignored.
    void pushRow(const std::uint8_t* bgr);

    // Destination rows [0, finishedRows()) hold their final values.
    int finishedRows() const noexcept { return finished_; }
    // Every source row has come in (and so every destination row is final).
    bool done() const noexcept { return pushed_ == srcHeight_; }

  private:
    int srcHeight_ = 0;
    int pushed_ = 0;
    int finished_ = 0;
    Raster* into_ = nullptr;
    std::unique_ptr<detail::AreaRows> rows_;
};

// The whole of `from` reduced to the size of `into` (which must not be from's pixels),
// as AreaReducer does. Throws as AreaReducer does.
void reduceArea(RasterView from, Raster& into);

namespace detail {
// The same with a chosen instruction set (tests and benchmarks).
void reduceArea(RasterView from, Raster& into, Isa isa);
}  // namespace detail

}  // namespace imaging
