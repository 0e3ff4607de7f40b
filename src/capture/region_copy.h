// A rectangle of a raster, 1:1: copied into a new raster of its size, or viewed in place.
#pragma once

#include "imaging/raster.h"
#include "imaging/types.h"

namespace capture {

// Columns r.Left to r.Right - 1 and rows r.Top to r.Bottom - 1 of `from`; where
// the rectangle reaches beyond `from`, the copy is black there. An empty or
// inverted rectangle gives an empty raster. Throws imaging::Error when the copy
// cannot be made.
imaging::Raster copyRegion(const imaging::Raster& from, const imaging::TRect& r);

// The same pixels without a copy where that is possible: a view of `from`'s own
// rows when r lies wholly on it, else a view of `copy`, into which copyRegion has
// put them. The view is valid while `from` (or `copy`) lives and is not changed.
imaging::RasterView regionOf(const imaging::Raster& from, const imaging::TRect& r,
                             imaging::Raster& copy);

}  // namespace capture
