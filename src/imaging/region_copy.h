// Copies of a raster, 1:1: the whole picture into another raster, or a rectangle of it
// into a new raster of its size (or viewed in place).
#pragma once

#include "imaging/raster.h"
#include "imaging/types.h"

namespace imaging {

// Makes `into` a copy of `from`, reusing the memory of `into` where the size allows
// (a second layer filled from the same grab).
void copyPicture(const Raster& from, Raster& into);

// Columns r.Left to r.Right - 1 and rows r.Top to r.Bottom - 1 of `from`; where
// the rectangle reaches beyond `from`, the copy is black there. An empty or
// inverted rectangle gives an empty raster. Throws Error when the copy
// cannot be made.
Raster copyRegion(const Raster& from, const TRect& r);

// The same pixels without a copy where that is possible: a view of `from`'s own
// rows when r lies wholly on it, else a view of `copy`, into which copyRegion has
// put them. The view is valid while `from` (or `copy`) lives and is not changed.
RasterView regionOf(const Raster& from, const TRect& r, Raster& copy);

}  // namespace imaging
