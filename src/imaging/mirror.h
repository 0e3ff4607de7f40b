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

// The same, turning the picture itself over: no new raster is made, so the step
// needs no memory and cannot fail, and it works on rows the caches still hold.
void mirrorLeftRightInPlace(Raster& picture);
void mirrorTopBottomInPlace(Raster& picture);

}  // namespace imaging
