// Where the pixels of a raster live.
//
// Small blocks come from the ordinary heap. Larger ones are mapped from the system
// directly, 2 MiB-aligned and rounded up to whole 2 MiB pages, and marked for
// transparent huge pages before anything touches them: the first touch of such a
// block then costs one fault per 2 MiB instead of one per 4 KiB: on a virtual
// machine, where a fault is dear, more than ten times less for a screen-sized
// raster (bench/transforms_bench compares cold and warm steps).
// Going to the system directly also means the cost does not depend on the state of
// the heap, whose threshold for handing blocks back moves as the program runs.
//
// Even a huge page must be cleared by the system on first touch, which costs about as
// much as copying it: for the quick steps (a mirror, a shrink) that would double the
// time. So a freed block is kept as a spare, a few MiB at most, and the next raster
// that fits takes it over, already in memory: each step of the cut-out menu reuses the
// memory of the picture it replaced. Anything beyond the spares goes back to the
// system at once, and the program can give the spares back when it goes idle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

// Gives every spare block back to the system (for example when a drawing ends), and
// the heap's free pages where the small rasters were.
void releaseSpareRasterMemory() noexcept;
// Bytes held as spares right now.
std::size_t spareRasterBytes() noexcept;

namespace detail {

// Blocks of at least this many bytes are mapped; smaller ones come from the heap.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{256} << 10;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Spares: blocks of at most kSpareBlockBytes (a cut-out and what a step makes of it,
// never a screen raster, which must not linger), at most kSpareBlocks of them and
// kSpareBytes in all (a rotation needs its copy and its result).
inline constexpr std::size_t kSpareBlockBytes = std::size_t{4} << 20;
inline constexpr std::size_t kSpareBytes = std::size_t{8} << 20;
inline constexpr int kSpareBlocks = 3;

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

}  // namespace detail
}  // namespace imaging
