/*
 * Creates, copies and resizes rasters whose rows hold 3 bytes per pixel plus padding. Sizes are
 * checked before memory is taken, and new contents are built in a separate raster that is then
 * swapped in, so a throw leaves the target as it was. A raster with a zero side keeps its
 * dimensions but owns no memory, which is why methods test data_ or empty() before touching bytes.
 */
#include "raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "error_texts.h"

namespace imaging {

void Raster::checkSize(int width, int height) {
    if (width < 0 || height < 0) throw Error(texts::kNegativeSize);
    // Multiplied in 64 bits: 65536 x 65536 would overflow an int before the comparison.
    if (static_cast<std::int64_t>(width) * height > kMaxRasterPixels) {
        throw Error(texts::kRasterTooLarge);
    }
    // Each side on its own too, even when the other is 0: a 0 x huge raster would
    // still need a huge table of row addresses.
    if (width > kMaxRasterPixels || height > kMaxRasterPixels) {
        throw Error(texts::kRasterTooLarge);
    }
}

std::size_t Raster::strideFor(int width) {
    checkSize(width, width == 0 ? 0 : 1);
    // Width 5 needs 15 bytes: 15 + 3 = 18, and clearing the low two bits gives 16. Width 4 stays
    // at 12.
    return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

Raster::Pixels Raster::allocate(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    // The deleter carries the byte count because the release picks heap or mapping by it, so it
    // must equal the count taken here.
    return Pixels(detail::takePixelMemory(bytes), detail::PixelMemoryRelease{bytes});
}

Raster::Raster(int width, int height) : Raster(uninitialized(width, height)) {
    // The block may be a reused spare that still holds old pixels.
    if (data_) std::memset(data_.get(), 0, byteCount());
}

Raster Raster::uninitialized(int width, int height) {
    checkSize(width, height);
    Raster r;
    if (width == 0 || height == 0) {
        r.width_ = width;
        r.height_ = height;
        r.stride_ = strideFor(width);
        return r;
    }
    r.stride_ = strideFor(width);
    r.data_ = allocate(r.stride_ * static_cast<std::size_t>(height));
    r.width_ = width;
    r.height_ = height;
    const std::size_t used = static_cast<std::size_t>(width) * 3;
    if (r.stride_ != used) {
        for (int y = 0; y < height; ++y) std::memset(r.scanLine(y) + used, 0, r.stride_ - used);
    }
    return r;
}

Raster::Raster(const Raster& other)
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      data_(allocate(other.byteCount())) {
    if (data_) std::memcpy(data_.get(), other.data_.get(), byteCount());
}

Raster& Raster::operator=(const Raster& other) {
    if (this != &other) {
        Raster copy(other);
        swap(copy);
    }
    return *this;
}

// The members start at their defaults, so the swap leaves the source as an empty 0 x 0 raster.
Raster::Raster(Raster&& other) noexcept {
    swap(other);
}

Raster& Raster::operator=(Raster&& other) noexcept {
    // The temporary frees the old pixels on return instead of leaving them in the source, and it
    // also keeps the pixels on a self-move.
    Raster moved(std::move(other));
    swap(moved);
    return *this;
}

void Raster::swap(Raster& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(stride_, other.stride_);
    std::swap(data_, other.data_);
}

// The table holds plain addresses, so it goes stale once the raster changes its memory or stride.
RowTable Raster::rows() {
    RowTable t(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) t[static_cast<std::size_t>(y)] = row(y);
    return t;
}

ConstRowTable Raster::rows() const {
    ConstRowTable t(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) t[static_cast<std::size_t>(y)] = row(y);
    return t;
}

void Raster::setSize(int width, int height) {
    if (width == width_ && height == height_) return;
    // Starts all zero, which makes the added pixels black.
    Raster next(width, height);
    const int w = std::min(width, width_);
    const int h = w > 0 ? std::min(height, height_) : 0;  // an empty raster has no memory
    for (int y = 0; y < h; ++y) {
        std::memcpy(next.scanLine(y), scanLine(y), static_cast<std::size_t>(w) * 3);
    }
    swap(next);
}

void Raster::resizeForOverwrite(int width, int height) {
    if (width == width_ && height == height_) return;
    checkSize(width, height);
    const std::size_t stride = strideFor(width);
    // Widths 7 and 8 both have a stride of 24, so the block can stay. Going from 8 to 7 turns
    // bytes 21 to 23 of each row into padding, and the loop clears the old pixel there.
    if (data_ && stride == stride_ && height == height_) {
        width_ = width;
        const std::size_t used = static_cast<std::size_t>(width) * 3;
        for (int y = 0; y < height_; ++y) std::memset(scanLine(y) + used, 0, stride_ - used);
        return;
    }
    Raster next = uninitialized(width, height);
    swap(next);
}

void Raster::clear() noexcept {
    Raster empty;
    swap(empty);
}

void Raster::fill(TRGBStr p) noexcept {
    if (empty()) return;
    TRGBStr* first = row(0);
    for (int x = 0; x < width_; ++x) first[x] = p;
    const std::size_t used = static_cast<std::size_t>(width_) * 3;
    // Only row 0 is written pixel by pixel; the others copy its used bytes and keep their own
    // padding.
    for (int y = 1; y < height_; ++y) std::memcpy(scanLine(y), first, used);
}

bool operator==(const Raster& a, const Raster& b) noexcept {
    if (a.width_ != b.width_ || a.height_ != b.height_) return false;
    if (a.empty()) return true;  // no pixels (and possibly no memory) to compare
    const std::size_t used = static_cast<std::size_t>(a.width_) * 3;
    for (int y = 0; y < a.height_; ++y) {
        if (std::memcmp(a.scanLine(y), b.scanLine(y), used) != 0) return false;
    }
    return true;
}

}  // namespace imaging
