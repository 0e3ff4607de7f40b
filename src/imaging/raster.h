// A 24-bit picture in memory: rows of blue-green-red pixels, row 0 at the top,
// every row padded to a multiple of 4 bytes (the layout of a device-independent
// bitmap and of QImage::Format_BGR888, so a painter can draw on it in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster_memory.h"
#include "types.h"

namespace imaging {

// The largest raster the program makes: 2^28 pixels (up to 1 GiB, since a row is
// padded to 4 bytes), and neither side longer than that. Checked before any
// memory is touched, since Linux may hand out an oversized allocation and kill the
// program later, drawing and all.
inline constexpr std::int64_t kMaxRasterPixels = std::int64_t{1} << 28;

// A row viewed as an array of pixels, and a table of row addresses.
using PRGBArray = TRGBStr*;
using RowTable = std::vector<TRGBStr*>;
using ConstRowTable = std::vector<const TRGBStr*>;

class Raster {
  public:
    Raster() noexcept = default;
    // A raster of the given size, every byte zero. Throws imaging::Error when the
    // size is negative or too large, or memory runs out.
    Raster(int width, int height);
    // A raster whose pixels are left for the caller to fill (padding bytes are zero).
    static Raster uninitialized(int width, int height);

    Raster(const Raster& other);
    Raster& operator=(const Raster& other);
    Raster(Raster&& other) noexcept;
    Raster& operator=(Raster&& other) noexcept;
    ~Raster() = default;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    bool empty() const noexcept { return width_ == 0 || height_ == 0; }
    std::size_t stride() const noexcept { return stride_; }
    std::size_t byteCount() const noexcept { return stride_ * static_cast<std::size_t>(height_); }

    // Bytes per row for a width, rounded up to 4; throws for a negative or huge width.
    static std::size_t strideFor(int width);
    // Throws imaging::Error unless a width x height raster may be made.
    static void checkSize(int width, int height);

    std::uint8_t* bits() noexcept { return data_.get(); }
    const std::uint8_t* bits() const noexcept { return data_.get(); }
    std::uint8_t* scanLine(int y) noexcept {
        return data_.get() + stride_ * static_cast<std::size_t>(y);
    }
    const std::uint8_t* scanLine(int y) const noexcept {
        return data_.get() + stride_ * static_cast<std::size_t>(y);
    }
    PRGBArray row(int y) noexcept { return reinterpret_cast<TRGBStr*>(scanLine(y)); }
    const TRGBStr* row(int y) const noexcept {
        return reinterpret_cast<const TRGBStr*>(scanLine(y));
    }

    TRGBStr pixel(int x, int y) const noexcept { return row(y)[x]; }
    void setPixel(int x, int y, TRGBStr p) noexcept { row(y)[x] = p; }

    // Row address tables, made once per operation.
    RowTable rows();
    ConstRowTable rows() const;

    // Changes the size. Pixels inside both the old and the new size keep their
    // values, new pixels are black; the same size changes nothing. On failure the
    // raster is left as it was.
    void setSize(int width, int height);
    // Changes the size without keeping any pixel: for callers that overwrite all of
    // them. Reuses the memory when the byte count does not change.
    void resizeForOverwrite(int width, int height);
    void clear() noexcept;

    void fill(TRGBStr p) noexcept;
    void swap(Raster& other) noexcept;

    // Same size and the same pixels (padding is not compared).
    friend bool operator==(const Raster& a, const Raster& b) noexcept;

  private:
    using Pixels = std::unique_ptr<std::uint8_t[], detail::PixelMemoryRelease>;
    static Pixels allocate(std::size_t bytes);

    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    Pixels data_;
};

// Read-only rows of a picture held elsewhere: a whole raster or a rectangle of one.
// Valid while that picture lives and keeps its size. Row bytes past width * 3 are
// not the view's (they may be pixels of the picture beside it).
class RasterView {
  public:
    RasterView() noexcept = default;
    // Every raster is a view of itself.
    RasterView(const Raster& r) noexcept  // NOLINT(google-explicit-constructor)
        : first_(r.bits()), stride_(r.stride()), width_(r.width()), height_(r.height()) {}
    RasterView(const std::uint8_t* first, std::size_t stride, int width, int height) noexcept
        : first_(first), stride_(stride), width_(width), height_(height) {}

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    bool empty() const noexcept { return width_ == 0 || height_ == 0; }
    std::size_t stride() const noexcept { return stride_; }
    const std::uint8_t* scanLine(int y) const noexcept {
        return first_ + stride_ * static_cast<std::size_t>(y);
    }

  private:
    const std::uint8_t* first_ = nullptr;
    std::size_t stride_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace imaging
