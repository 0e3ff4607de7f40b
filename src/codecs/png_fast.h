// A fast reader for the PNG files that screenshot portals write (8-bit RGB or
// RGBA, not interlaced): the whole compressed stream is inflated at once with
// libdeflate, about twice as fast as zlib (which libpng uses), then every row is
// unfiltered (Paeth with SSE2, as libpng does it) and turned into a blue-green-red
// row of the raster in the same pass. Anything else is left to libpng.
#pragma once

#include <QPoint>
#include <QSize>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codecs/picture_rows.h"
#include "imaging/raster.h"

namespace codecs {

enum class FastPngResult { Read, NotForThisReader, Broken, WrongSize };

// Makes the next read's scratch (about 4 bytes a pixel) ready ahead of it, with
// every page touched, for a picture of that size: the read then does not wait for
// fresh memory. The read gives it back. Quietly does nothing when memory runs out.
void prepareFastPngRead(int width, int height) noexcept;
// Gives that scratch back unused (the picture was read another way).
void forgetFastPngRead() noexcept;

// The reader's row steps, for other readers of the same files.
namespace png_rows {
// A 4-byte big-endian number, as PNG stores lengths, sizes and CRCs.
inline std::uint32_t bigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
// Undoes one row's filter in place; `prev` is the row above, already unfiltered
// (zeros for the first). Both must be followed by at least 4 readable bytes. False
// for an unknown filter.
bool unfilter(int filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes,
              int bpp);
// `count` unfiltered RGB (bpp 3) or RGBA (bpp 4) pixels into blue-green-red.
void toBgr(const std::uint8_t* from, int bpp, std::uint8_t* to, std::int64_t count);
}  // namespace png_rows

// Reads the PNG file in `data` (`bytes` long; the buffer is changed: the
// compressed stream is gathered in place) as readScreenPicture does: the picture
// must fit a screen of `expected` size (PictureRows::fits; its size goes to `size`
// when known), its pixel (0, 0) lies at `origin`, and its pixels at (left, top) go
// into `into`, black where it does not reach.
FastPngResult readPngFast(std::uint8_t* data, std::size_t bytes, QSize expected, QPoint origin,
                          int left, int top, imaging::Raster& into, QSize& size);

}  // namespace codecs
