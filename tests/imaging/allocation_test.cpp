// What the transforms ask of the heap and of the system when they fail. This binary
// replaces the global operator new and delete: it counts large blocks (a raster, a
// table of rows) and can refuse blocks from a given size on, as a machine out of memory
// would. Large rasters are mapped from the system directly; those are refused by a cap
// on the process's address space.
//
// A refused size, a zero side, an empty source or a bad angle must be reported before
// any large block is asked for, and leave the source as it was; a result that cannot
// be allocated must be reported as lack of memory, with nothing kept.

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "imaging/error_texts.h"
#include "imaging/raster.h"
#include "imaging/raster_memory.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"
#include "imaging/transform_test_support.h"

namespace {

constexpr std::size_t kLargeBlock = 4096;
constexpr std::size_t kNeverFail = std::numeric_limits<std::size_t>::max();

std::atomic<std::size_t> largeBlocks{0};        // large blocks asked for
std::atomic<long> liveBlocks{0};                // blocks handed out and not yet freed
std::atomic<std::size_t> failFrom{kNeverFail};  // blocks this large are refused

void* allocate(std::size_t bytes) {
    if (bytes >= kLargeBlock) ++largeBlocks;
    if (bytes >= failFrom.load()) throw std::bad_alloc();
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    ++liveBlocks;
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    --liveBlocks;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes) {
    return allocate(bytes);
}
void* operator new[](std::size_t bytes) {
    return allocate(bytes);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace imaging {
namespace {

// What one call did to the heap, and the text of the error it threw.
struct Attempt {
    std::string error;
    std::size_t largeBlocks = 0;
    long keptBlocks = 0;
};

template <class Call>
Attempt attempt(Call&& call) {
    Attempt a;
    a.error.reserve(512);  // copying the text must not count as a block kept
    a.error = "(no error)";
    const std::size_t large = largeBlocks.load();
    const long live = liveBlocks.load();
    try {
        call();
    } catch (const Error& e) {
        a.error = e.what();
    }
    a.largeBlocks = largeBlocks.load() - large;
    a.keptBlocks = liveBlocks.load() - live;
    return a;
}

// Refuses blocks of at least `bytes` for as long as it lives.
struct Refuse {
    explicit Refuse(std::size_t bytes) { failFrom = bytes; }
    ~Refuse() { failFrom = kNeverFail; }
};

// The address space this process has mapped, in bytes.
std::size_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Caps the process's address space at what it maps now plus `headroom` for as long as
// it lives: a larger mapping is refused, as on a machine out of memory.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::size_t headroom) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit capped = saved_;
        capped.rlim_cur = mappedBytes() + headroom;
        setrlimit(RLIMIT_AS, &capped);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  private:
    rlimit saved_{};
};

// Room for the small blocks an error needs, far less than any mapped raster.
constexpr std::size_t kSmallHeadroom = detail::kMappedBlockBytes / 2;

Raster noise(int width, int height) {
    std::mt19937_64 rng(5);
    return testing::randomRaster(rng, width, height, testing::Content::Noise);
}

TEST(TransformAllocations, RefusedResizesAllocateNothingLarge) {
    const Raster source = noise(64, 48);
    const Raster empty(0, 48);
    const struct {
        const Raster* bitmap;
        int width;
        int height;
        const char* error;
    } cases[] = {
        {&source, 0, 10, texts::kDivisionByZero},
        {&source, 10, 0, texts::kDivisionByZero},
        {&empty, 0, 10, texts::kInvalidOperation},
        {&empty, 100, 100, texts::kEmptySource},
        {&source, 1 << 15, 1 << 14, texts::kRasterTooLarge},
        {&source, std::numeric_limits<int>::max(), 1, texts::kRasterTooLarge},
        {&source, 1, std::numeric_limits<int>::max(), texts::kRasterTooLarge},
    };
    for (const auto& c : cases) {
        const Raster before = *c.bitmap;
        // Nothing may be mapped either: under this cap a mapping would fail with the
        // out-of-memory text instead of the expected one.
        const AddressSpaceLimit cap(kSmallHeadroom);
        const Attempt a = attempt([&] { BitmapResize_Bilinear(*c.bitmap, c.width, c.height); });
        const std::string to = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(a.error, c.error) << to;
        EXPECT_EQ(a.largeBlocks, 0u) << to;
        EXPECT_EQ(a.keptBlocks, 0) << to;
        EXPECT_EQ(*c.bitmap, before) << to;
    }
}

TEST(TransformAllocations, RefusedAnglesAllocateNothingLarge) {
    for (const double angle : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -6e20, 0x1p63 * 60}) {
        Raster picture = noise(64, 48);
        const Raster before = picture;
        const AddressSpaceLimit cap(kSmallHeadroom);
        const Attempt a = attempt([&] { Rotate(picture, angle); });
        EXPECT_EQ(a.error, texts::kBadAngle) << angle;
        EXPECT_EQ(a.largeBlocks, 0u) << angle;
        EXPECT_EQ(a.keptBlocks, 0) << angle;
        EXPECT_EQ(picture, before) << angle;
    }
}

// A result below the size that is mapped comes from the heap (refused by operator new);
// a larger one is mapped (refused by the address-space cap). Either way: the
// out-of-memory text, nothing kept, the source untouched.
TEST(TransformAllocations, AResizeWithoutMemoryForItsResultFailsCleanly) {
    const Raster source = noise(200, 150);
    const Raster before = source;
    for (const auto& [width, height] : {std::pair{250, 200}, std::pair{1000, 900}}) {
        const std::size_t resultBytes = BitmapResize_Bilinear(source, width, height).byteCount();
        const bool mapped = resultBytes >= detail::kMappedBlockBytes;
        const std::string to = std::to_string(width) + "x" + std::to_string(height);
        Attempt a;
        std::size_t mappedBefore = 0;
        std::size_t mappedAfter = 0;
        if (mapped) {
            releaseSpareRasterMemory();  // the result just made must not be there to reuse
            mappedBefore = mappedBytes();
            {
                const AddressSpaceLimit cap(resultBytes / 2);
                a = attempt([&] { BitmapResize_Bilinear(source, width, height); });
            }
            mappedAfter = mappedBytes();
        } else {
            const Refuse refuse(resultBytes);
            a = attempt([&] { BitmapResize_Bilinear(source, width, height); });
            EXPECT_GT(a.largeBlocks, 0u) << to;
        }
        EXPECT_EQ(a.error, texts::kOutOfMemory) << to;
        EXPECT_EQ(a.keptBlocks, 0) << to;
        EXPECT_EQ(mappedAfter, mappedBefore) << to;
        EXPECT_EQ(source, before) << to;
    }
}

TEST(TransformAllocations, ARotationWithoutMemoryForItsResultFailsCleanly) {
    for (const auto& [width, height] : {std::pair{150, 100}, std::pair{900, 600}}) {
        Raster picture = noise(width, height);
        const Raster before = picture;
        Raster turned = picture;
        Rotate(turned, 30);
        const bool mapped = turned.byteCount() >= detail::kMappedBlockBytes;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        Attempt a;
        std::size_t mappedBefore = 0;
        std::size_t mappedAfter = 0;
        if (mapped) {
            turned = Raster();
            releaseSpareRasterMemory();  // the result just made must not be there to reuse
            mappedBefore = mappedBytes();
            {
                const AddressSpaceLimit cap(before.byteCount() / 2);
                a = attempt([&] { Rotate(picture, 30); });
            }
            mappedAfter = mappedBytes();
        } else {
            const Refuse refuse(turned.byteCount());
            a = attempt([&] { Rotate(picture, 30); });
            EXPECT_GT(a.largeBlocks, 0u) << size;
        }
        EXPECT_EQ(a.error, texts::kOutOfMemory) << size;
        EXPECT_EQ(a.keptBlocks, 0) << size;
        EXPECT_EQ(mappedAfter, mappedBefore) << size;
        EXPECT_EQ(picture, before) << size;
    }
}

// Short of memory, the spare raster memory goes back to the system before a raster is
// refused: three 2 MiB spares, and room for a 4 MiB raster only once they are gone (its
// mapping needs 6 MiB of address space, to be cut at a 2 MiB boundary).
TEST(TransformAllocations, SparesAreGivenBackBeforeARasterIsRefused) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    releaseSpareRasterMemory();
    {
        const Raster a(960, 540);
        const Raster b(960, 540);
        const Raster c(960, 540);
    }
    ASSERT_EQ(spareRasterBytes(), 3 * detail::kHugePageBytes);
    Attempt a;
    {
        const AddressSpaceLimit cap(5 * kMiB);
        a = attempt([] {
            const Raster turned(1200, 800);
            EXPECT_EQ(turned.pixel(1199, 799), TRGBStr{});
        });
    }
    EXPECT_EQ(a.error, "(no error)");
    EXPECT_EQ(spareRasterBytes(), 4 * kMiB);  // only the new raster's block
    releaseSpareRasterMemory();
}

}  // namespace
}  // namespace imaging
