// Conversion of the display's 32-bit pixels (blue, green, red, unused byte in memory
// order, the layout of a 24- or 32-bit TrueColor X server on a little-endian machine)
// into the 3-byte blue-green-red pixels of a raster row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

enum class ConvertPath {
    Portable,  // plain C++
    Ssse3,     // 16 pixels per step with PSHUFB
    Avx2,      // 32 pixels per step with VPSHUFB and VPERMD
};

// Copies `count` pixels from `from` (4 bytes each) to `to` (3 bytes each), dropping
// the fourth byte. Neither pointer needs any alignment; the ranges must not overlap.
// Uses the fastest path that this processor offers.
void convertBgrxToBgr(const std::uint8_t* from, std::uint8_t* to, std::size_t count) noexcept;

// The same through one given path; the caller makes sure the processor has it.
void convertBgrxToBgr(ConvertPath path, const std::uint8_t* from, std::uint8_t* to,
                      std::size_t count) noexcept;

// Whether this processor can run a path, and the path convertBgrxToBgr picks.
bool convertPathSupported(ConvertPath path) noexcept;
ConvertPath fastestConvertPath() noexcept;

}  // namespace imaging
