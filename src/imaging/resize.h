// Bilinear resampling of a 24-bit raster.
#pragma once

#include <cstdint>

#include "raster.h"

namespace imaging {

// An interpolated channel value as a byte: rounded to the nearest integer, halves to
// the even neighbour (2.5 gives 2, 3.5 gives 4), then clamped to 0..255. NaN gives 0.
std::uint8_t SetByte(long double aValue) noexcept;

// A new Width x Height raster resampled from Bitmap by bilinear interpolation: the
// source position of destination pixel (x, y) is (x * srcWidth / Width, y * srcHeight /
// Height) with no half-pixel centring; rows are interpolated first, then the two rows;
// the last column and row have no right or lower neighbour. Every value is worked out
// with a 64-bit significand, so the bytes are the same on every machine.
//
// Throws imaging::Error, before any raster is made and with Bitmap untouched:
// Width or Height 0 (division by zero, or 0 / 0 when that side of Bitmap is 0 too),
// an empty Bitmap, a negative size, or a target too large for a raster.
Raster BitmapResize_Bilinear(const Raster& Bitmap, int Width, int Height);

}  // namespace imaging
