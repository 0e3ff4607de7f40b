// A fast reader for the PNG files that screenshot portals write (8-bit RGB or
// RGBA, not interlaced): the whole compressed stream is inflated at once with
// libdeflate, about twice as fast as zlib (which libpng uses), then every row is
// unfiltered (Paeth with SSE2, as libpng does it) and turned into a blue-green-red
// row of the raster in the same pass. Anything else is left to libpng.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstddef>
#include <cstdint>

#include "imaging/raster.h"

namespace platform {

enum class FastPngResult { Read, NotForThisReader, Broken, WrongSize };

// Reads the PNG file in `data` (`bytes` long; the buffer is changed: the
// compressed stream is gathered in place) as readScreenPicture does: the picture
// must be `expected` in size (its size goes to `size` when known), its pixel (0, 0)
// lies at `origin`, and its pixels at (left, top) go into `into`, black where it
// does not reach.
FastPngResult readPngFast(std::uint8_t* data, std::size_t bytes, QSize expected, QPoint origin,
                          int left, int top, imaging::Raster& into, QSize& size);

}  // namespace platform
