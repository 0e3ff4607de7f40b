// A 1:1 copy of a rectangle of a raster into a new raster of the rectangle's size.
#pragma once

#include "imaging/raster.h"
#include "imaging/types.h"

namespace capture {

// Columns r.Left to r.Right - 1 and rows r.Top to r.Bottom - 1 of `from`; where
// the rectangle reaches beyond `from`, the copy is black there. An empty or
// inverted rectangle gives an empty raster. Throws imaging::Error when the copy
// cannot be made.
imaging::Raster copyRegion(const imaging::Raster& from, const imaging::TRect& r);

}  // namespace capture
