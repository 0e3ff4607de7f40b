// Turning a 24-bit raster by an angle in degrees.
#pragma once

#include "raster.h"

namespace imaging {

// Turns Source by Angle degrees about its top-left pixel (positive: clockwise on
// screen, where rows grow downward), with nearest-pixel sampling by inverse mapping.
// Positions snap to pixels by adding 1/2 and truncating toward zero. Source becomes
// the bounding box of its four turned corners; pixels that no source pixel maps to
// are cream. An empty Source gives a cream raster (1 x 1 at 0 degrees).
//
// Throws imaging::Error with Source untouched when the angle is NaN, infinite or so
// large (2^63 radians or more) that its sine means nothing, or when the turned
// raster would be too large.
void Rotate(Raster& Source, double Angle);

}  // namespace imaging
