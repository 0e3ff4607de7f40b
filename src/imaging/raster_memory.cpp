#include "raster_memory.h"

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <mutex>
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

namespace imaging {

namespace detail {
namespace {

#if defined(IMAGING_ASAN)
// The sanitizer puts no guard zone around memory it did not hand out itself: every
// mapped block keeps at least this much poisoned room behind its last byte, so that a
// read or write past the end is still reported. Spares are poisoned whole.
constexpr std::size_t kGuardBytes = 256;
void poison(std::uint8_t* p, std::size_t n) {
    ASAN_POISON_MEMORY_REGION(p, n);
}
void unpoison(std::uint8_t* p, std::size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
#else
constexpr std::size_t kGuardBytes = 0;
void poison(std::uint8_t*, std::size_t) {}
void unpoison(std::uint8_t*, std::size_t) {}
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

void unmapBlock(std::uint8_t* block, std::size_t length) noexcept {
    // The sanitizer's record of this range must not outlive the mapping: the system may
    // hand the same addresses out again, to a block of another size.
    unpoison(block, length);
    munmap(block, length);
}

// Freed blocks kept for the next raster that fits, newest first.
class Spares {
  public:
    // The smallest spare of at least `length` bytes, cut down to exactly `length`
    // (the rest goes back to the system), or nullptr.
    std::uint8_t* take(std::size_t length) noexcept {
        std::lock_guard lock(m_);
        int best = -1;
        for (int i = 0; i < count_; ++i) {
            if (slots_[i].length >= length &&
                (best < 0 || slots_[i].length < slots_[best].length)) {
                best = i;
            }
        }
        if (best < 0) return nullptr;
        const Slot slot = slots_[best];
        for (int i = best; i + 1 < count_; ++i) slots_[i] = slots_[i + 1];
        --count_;
        bytes_ -= slot.length;
        if (slot.length > length) unmapBlock(slot.block + length, slot.length - length);
        return slot.block;
    }

    // Keeps the block as the newest spare, giving back the oldest ones beyond the limits.
    void keep(std::uint8_t* block, std::size_t length) noexcept {
        if (length > kSpareBlockBytes) {
            unmapBlock(block, length);
            return;
        }
        poison(block, length);
        std::lock_guard lock(m_);
        while (count_ > 0 && (count_ >= kSpareBlocks || bytes_ + length > kSpareBytes)) {
            --count_;
            bytes_ -= slots_[count_].length;
            unmapBlock(slots_[count_].block, slots_[count_].length);
        }
        for (int i = count_; i > 0; --i) slots_[i] = slots_[i - 1];
        slots_[0] = {block, length};
        ++count_;
        bytes_ += length;
    }

    void releaseAll() noexcept {
        std::lock_guard lock(m_);
        for (int i = 0; i < count_; ++i) unmapBlock(slots_[i].block, slots_[i].length);
        count_ = 0;
        bytes_ = 0;
    }

    std::size_t bytes() noexcept {
        std::lock_guard lock(m_);
        return bytes_;
    }

  private:
    struct Slot {
        std::uint8_t* block = nullptr;
        std::size_t length = 0;
    };
    std::mutex m_;
    Slot slots_[kSpareBlocks];
    int count_ = 0;
    std::size_t bytes_ = 0;
};

// Never destroyed: rasters may be freed by other static objects at exit.
Spares& spares() {
    static Spares* const instance = new Spares;
    return *instance;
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
    std::uint8_t* block = spares().take(length);
    if (block == nullptr) {
        try {
            block = mapBlock(length);
        } catch (const Error&) {
            // Short of memory: the spares may make the difference.
            spares().releaseAll();
            block = mapBlock(length);
        }
    }
    unpoison(block, bytes);
    poison(block + bytes, length - bytes);
    return block;
}

void givePixelMemory(std::uint8_t* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (!isMapped(bytes)) {
        delete[] block;
        return;
    }
    spares().keep(block, pixelMemoryCapacity(bytes));
}

}  // namespace detail

void releaseSpareRasterMemory() noexcept {
    detail::spares().releaseAll();
#if defined(__GLIBC__) && !defined(IMAGING_ASAN)
    // Small rasters (an undo history's tiles) come from the heap, which keeps what is
    // freed in its middle resident until the program ends: a drawing whose history
    // filled its budget would leave that much behind. Whole free pages of the heap go
    // back to the system here too. (The sanitizer's own allocator keeps its memory.)
    malloc_trim(0);
#endif
}

std::size_t spareRasterBytes() noexcept {
    return detail::spares().bytes();
}

}  // namespace imaging
