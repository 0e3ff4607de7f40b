#include "raster_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "error_texts.h"

#if defined(__SANITIZE_ADDRESS__)
#define IMAGING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGING_ASAN 1
#endif
#endif

#if defined(IMAGING_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace imaging::detail {

namespace {

#if defined(IMAGING_ASAN)
// The sanitizer puts no guard zone around memory it did not hand out itself: every
// mapped block keeps at least this much poisoned room behind its last byte, so that a
// read or write past the end is still reported.
constexpr std::size_t kGuardBytes = 256;
#else
constexpr std::size_t kGuardBytes = 0;
#endif

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

bool isMapped(std::size_t bytes) {
    return bytes >= kMappedBlockBytes;
}

std::uint8_t* mapBlock(std::size_t length) {
    // Reserve one huge page more than needed, then cut the block out at a 2 MiB
    // boundary and hand the rest back: only a 2 MiB-aligned range can take huge pages.
    const std::size_t reserved = length + kHugePageBytes;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw Error(texts::kOutOfMemory);
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, kHugePageBytes);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + length;
    const std::uintptr_t reservedEnd = start + reserved;
    if (reservedEnd > end) munmap(reinterpret_cast<void*>(end), reservedEnd - end);
    auto* block = reinterpret_cast<std::uint8_t*>(aligned);
    // Only advice: without transparent huge pages the block still works, page by page.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

}  // namespace

std::size_t pixelMemoryCapacity(std::size_t bytes) noexcept {
    return isMapped(bytes) ? roundUp(bytes + kGuardBytes, kHugePageBytes) : bytes;
}

std::uint8_t* takePixelMemory(std::size_t bytes) {
    if (!isMapped(bytes)) {
        try {
            return new std::uint8_t[bytes == 0 ? 1 : bytes];
        } catch (const std::bad_alloc&) {
            throw Error(texts::kOutOfMemory);
        }
    }
    const std::size_t length = pixelMemoryCapacity(bytes);
    std::uint8_t* block = mapBlock(length);
#if defined(IMAGING_ASAN)
    ASAN_POISON_MEMORY_REGION(block + bytes, length - bytes);
#endif
    return block;
}

void givePixelMemory(std::uint8_t* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (!isMapped(bytes)) {
        delete[] block;
        return;
    }
    const std::size_t length = pixelMemoryCapacity(bytes);
#if defined(IMAGING_ASAN)
    // The sanitizer's record of this range must not outlive the mapping: the system may
    // hand the same addresses out again, to a block of another size.
    ASAN_UNPOISON_MEMORY_REGION(block, length);
#endif
    munmap(block, length);
}

}  // namespace imaging::detail
