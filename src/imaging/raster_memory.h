// Where the pixels of a raster live.
//
// Small blocks come from the ordinary heap. Large ones are mapped from the system
// directly, 2 MiB-aligned and rounded up to whole 2 MiB pages, and marked for
// transparent huge pages before anything touches them: the first touch of such a
// block then costs one fault per 2 MiB instead of one per 4 KiB, which on a virtual
// machine is the difference between about 1 ms and 17 ms for a screen-sized raster.
// Going to the system directly also means the cost does not depend on the state of
// the heap (whose threshold for handing blocks back moves as the program runs), and
// a freed raster goes back to the system at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::detail {

// Blocks of at least this many bytes are mapped; smaller ones come from the heap.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 20;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Bytes actually reserved for a block of `bytes` (the mapped length for a large block).
std::size_t pixelMemoryCapacity(std::size_t bytes) noexcept;

// A block of `bytes` bytes (at least 1), contents unspecified. Throws imaging::Error
// with the out-of-memory text when the system refuses it.
std::uint8_t* takePixelMemory(std::size_t bytes);
// Gives back a block from takePixelMemory with the same byte count.
void givePixelMemory(std::uint8_t* block, std::size_t bytes) noexcept;

// Owns a block for a unique_ptr.
struct PixelMemoryRelease {
    std::size_t bytes = 0;
    void operator()(std::uint8_t* block) const noexcept { givePixelMemory(block, bytes); }
};

}  // namespace imaging::detail
