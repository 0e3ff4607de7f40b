// Special cases of the bilinear resize that need none of its floating-point work.
#pragma once

#include "raster.h"
#include "transform_engine.h"

namespace imaging::detail {

// Exactly twice the width and twice the height of a non-empty source.
bool isExactDouble(int srcWidth, int srcHeight, int width, int height) noexcept;
// Fills out (already 2 * width x 2 * height) with the enlargement of src.
void resizeDouble(const Raster& src, Raster& out, const Engine& engine);

}  // namespace imaging::detail
