// Mirror images of a 24-bit raster.
#pragma once

#include "raster.h"

namespace imaging {

// A new raster of the same size with each row reversed: pixel (x, y) is picture
// pixel (width - 1 - x, y).
Raster mirrorLeftRight(const Raster& picture);

// A new raster of the same size with the rows in reverse order: pixel (x, y) is
// picture pixel (x, height - 1 - y).
Raster mirrorTopBottom(const Raster& picture);

}  // namespace imaging
