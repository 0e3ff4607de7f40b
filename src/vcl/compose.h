// Turning rows of a 24-bit raster into the 32-bit pixels a screen takes, by the
// transparency rule: the fast inner loops of painting a picture layer.
#pragma once

#include <cstdint>

#include "imaging/types.h"

namespace vcl {

enum class ComposeMode {
    Opaque,        // every pixel as it is
    OverUnderlay,  // pixels of the key colour show the underlay's pixel instead
    KeyToClear,    // pixels of the key colour become fully transparent (0)
};

// Writes n pixels as 0xffRRGGBB (0 for a cleared pixel). `under` is read only in
// OverUnderlay mode.
void composeRow(const imaging::TRGBStr* top, const imaging::TRGBStr* under, imaging::TRGBStr key,
                ComposeMode mode, std::uint32_t* out, int n);

// The same with only plain C++, for checking the fast paths against.
void composeRowPortable(const imaging::TRGBStr* top, const imaging::TRGBStr* under,
                        imaging::TRGBStr key, ComposeMode mode, std::uint32_t* out, int n);

}  // namespace vcl
