// Where raster memory comes from: large rasters on whole huge pages, a few spares kept
// for the next raster that fits, everything else given back to the system at once.

#include "imaging/raster_memory.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/raster.h"

namespace imaging {
namespace {

// The "VmFlags:" line of the mapping of this process that holds `address`, or "" when
// no mapping holds it.
std::string vmFlagsAt(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t lo = 0;
        std::uintptr_t hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = lo <= at && at < hi;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

bool isMapped(const void* address) {
    return !vmFlagsAt(address).empty();
}

class RasterMemory : public ::testing::Test {
  protected:
    void SetUp() override { releaseSpareRasterMemory(); }
    void TearDown() override { releaseSpareRasterMemory(); }
};

// Large rasters lie on whole huge pages marked for transparent huge pages and work like
// any other raster; small ones come from the heap.
TEST_F(RasterMemory, LargeRastersLieOnHugePages) {
    const struct {
        int width, height;
        bool mapped;
    } sizes[] = {{1920, 1080, true}, {960, 540, true}, {600, 500, true}, {200, 400, false},
                 {1, 100000, true},  {87381, 1, true}, {87380, 1, false}};
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        Raster r(size.width, size.height);
        const bool mapped = r.byteCount() >= detail::kMappedBlockBytes;
        EXPECT_EQ(mapped, size.mapped) << name;
        if (mapped) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.bits()) % detail::kHugePageBytes, 0u)
                << name;
            EXPECT_NE(vmFlagsAt(r.bits()).find(" hg"), std::string::npos)
                << name << ": " << vmFlagsAt(r.bits());
        }
        // Every byte is there and zero at first, and a copy is deep.
        for (int y = 0; y < r.height(); ++y) {
            for (std::size_t b = 0; b < r.stride(); ++b) ASSERT_EQ(r.scanLine(y)[b], 0) << name;
        }
        r.fill(toPixel(clCream));
        const Raster copy = r;
        EXPECT_EQ(copy, r) << name;
        r.setPixel(r.width() - 1, r.height() - 1, toPixel(clBlue));
        EXPECT_EQ(copy.pixel(copy.width() - 1, copy.height() - 1), toPixel(clCream)) << name;
    }
}

// A freed block is kept, and the next raster that fits takes it over, cut down to its
// own size; what it does not need goes back to the system.
TEST_F(RasterMemory, TheNextRasterThatFitsTakesOverAFreedBlock) {
    const std::uint8_t* block = nullptr;
    {
        Raster big(1200, 800);  // 4 MiB of pages
        block = big.bits();
    }
    EXPECT_EQ(spareRasterBytes(), detail::pixelMemoryCapacity(Raster::strideFor(1200) * 800));
    Raster smaller = Raster::uninitialized(960, 540);  // fits in 2 MiB
    EXPECT_EQ(smaller.bits(), block);
    EXPECT_EQ(spareRasterBytes(), 0u);
    EXPECT_TRUE(isMapped(block + detail::kHugePageBytes - 1));
    EXPECT_FALSE(isMapped(block + detail::kHugePageBytes)) << "the rest was not given back";

    // Pixels of a raster made with Raster(w, h) are zero even in a reused block.
    smaller.fill(toPixel(clCream));
    smaller = Raster();
    const Raster zeroed(960, 540);
    EXPECT_EQ(zeroed.bits(), block);
    EXPECT_EQ(zeroed.pixel(959, 539), TRGBStr{});
}

// At most kSpareBlocks blocks and kSpareBytes bytes are kept, none larger than
// kSpareBlockBytes; a block beyond that, or any block once the spares are released,
// goes back to the system.
TEST_F(RasterMemory, SparesStayWithinTheirLimitsAndCanBeReleased) {
    static_assert(detail::kSpareBlocks == 3);
    const std::uint8_t* blocks[4] = {};
    {
        Raster a(960, 540);
        Raster b(960, 540);
        Raster c(960, 540);
        Raster d(960, 540);
        blocks[0] = a.bits();
        blocks[1] = b.bits();
        blocks[2] = c.bits();
        blocks[3] = d.bits();
    }  // destroyed d, c, b, a: the last three freed are the spares
    EXPECT_EQ(spareRasterBytes(), 3 * detail::kHugePageBytes);
    EXPECT_FALSE(isMapped(blocks[3]));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(isMapped(blocks[i])) << i;

    {
        Raster turned(1200, 800);  // 4 MiB: the largest block kept; the oldest spares go
        blocks[3] = turned.bits();
    }
    EXPECT_LE(spareRasterBytes(), detail::kSpareBytes);
    EXPECT_TRUE(isMapped(blocks[3]));

    const std::uint8_t* screen = nullptr;
    {
        Raster large(1920, 1080);  // a screen: never kept
        screen = large.bits();
    }
    EXPECT_FALSE(isMapped(screen));

    releaseSpareRasterMemory();
    EXPECT_EQ(spareRasterBytes(), 0u);
    for (const std::uint8_t* block : blocks) EXPECT_FALSE(isMapped(block));
}

#if !defined(__SANITIZE_ADDRESS__)
// Resident bytes of this process now.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

// Small rasters come from the heap. Many of them freed (an undo history's tiles when a
// drawing ends), with one raster made after them still alive so that the heap cannot
// simply shrink from its end: the release gives their pages back all the same.
TEST_F(RasterMemory, SmallRastersFreedLeaveNothingResidentAfterTheRelease) {
    constexpr std::size_t kTiles = 8192;  // 32 x 32 pixels: 24 MiB in all
    std::vector<Raster> tiles;
    tiles.reserve(kTiles);
    for (std::size_t i = 0; i < kTiles; ++i) {
        tiles.push_back(Raster::uninitialized(32, 32));
        std::memset(tiles.back().bits(), static_cast<int>(i), tiles.back().byteCount());
    }
    const Raster after(32, 32);
    const long filled = residentBytes();
    tiles = std::vector<Raster>();
    releaseSpareRasterMemory();
    const long released = residentBytes();
    EXPECT_GT(filled - released, long{16} << 20)
        << "resident " << filled << " bytes with the tiles, " << released << " after";
    EXPECT_EQ(after.bits()[0], 0);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Mapped memory has no guard zones of the sanitizer's own: a read just past a raster,
// or of a raster that is gone (its block now a spare), must still be reported.
TEST_F(RasterMemory, TheSanitizerSeesPastTheEndAndAfterTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Raster r(960, 540);
    const volatile std::uint8_t* pastEnd = r.bits() + r.byteCount();
    EXPECT_DEATH((void)*pastEnd, "heap-buffer-overflow|use-after-poison");
    const volatile std::uint8_t* stale = r.bits();
    r = Raster();
    EXPECT_DEATH((void)*stale, "use-after-poison");
}
#endif

}  // namespace
}  // namespace imaging
