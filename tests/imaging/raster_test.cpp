#include "imaging/raster.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "imaging/error_texts.h"
#include "imaging/raster_memory.h"

namespace imaging {
namespace {

TEST(Raster, RowsAreFourByteAlignedAndPaddingIsZero) {
    for (int w : {1, 2, 3, 4, 5, 7}) {
        Raster r = Raster::uninitialized(w, 3);
        EXPECT_EQ(r.stride() % 4, 0u);
        EXPECT_GE(r.stride(), static_cast<std::size_t>(w) * 3);
        for (int y = 0; y < 3; ++y) {
            for (std::size_t b = static_cast<std::size_t>(w) * 3; b < r.stride(); ++b) {
                EXPECT_EQ(r.scanLine(y)[b], 0) << "width " << w;
            }
        }
    }
}

TEST(Raster, PixelsAreBlueGreenRedWithRowZeroOnTop) {
    Raster r(2, 2);
    r.setPixel(1, 0, toPixel(clRed));
    EXPECT_EQ(r.scanLine(0)[3], 0);    // blue
    EXPECT_EQ(r.scanLine(0)[4], 0);    // green
    EXPECT_EQ(r.scanLine(0)[5], 255);  // red
    EXPECT_EQ(r.pixel(1, 1), TRGBStr{});
}

TEST(Raster, SetSizeKeepsTheOverlapAndBlackensTheRest) {
    Raster r(2, 2);
    r.fill(toPixel(clCream));
    r.setSize(3, 1);
    ASSERT_EQ(r.width(), 3);
    ASSERT_EQ(r.height(), 1);
    EXPECT_EQ(r.pixel(1, 0), toPixel(clCream));
    EXPECT_EQ(r.pixel(2, 0), TRGBStr{});
}

TEST(Raster, CopiesAreDeepAndEqualityIgnoresPadding) {
    Raster a(3, 2);
    a.fill(toPixel(clSilver));
    Raster b = a;
    EXPECT_EQ(a, b);
    b.setPixel(2, 1, toPixel(clBlue));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.pixel(2, 1), toPixel(clSilver));
}

TEST(Raster, RefusesNegativeAndOversizedRastersBeforeAllocating) {
    EXPECT_THROW(Raster(-1, 2), Error);
    EXPECT_THROW(Raster(2, -1), Error);
    EXPECT_THROW(Raster(1 << 15, 1 << 14), Error);  // 2^29 pixels
    EXPECT_THROW(Raster(0x7fffffff, 1), Error);
    EXPECT_THROW(Raster(0x7fffffff, 0x7fffffff), Error);
    EXPECT_THROW(Raster(0, 0x7fffffff), Error);  // no pixels, but 2^31 - 1 rows
    Raster r(2, 2);
    EXPECT_THROW(r.setSize(1 << 20, 1 << 20), Error);
    EXPECT_EQ(r.width(), 2);  // untouched on failure
    EXPECT_NO_THROW(Raster(0, 5));
    EXPECT_TRUE(Raster(0, 5).empty());
}

TEST(Raster, ResizeForOverwriteReusesMemoryForTheSameShape) {
    Raster r(4, 3);
    const std::uint8_t* before = r.bits();
    r.resizeForOverwrite(4, 3);
    EXPECT_EQ(r.bits(), before);
    r.resizeForOverwrite(3, 3);  // same stride: padding zeroed again
    EXPECT_EQ(r.bits(), before);
    for (int y = 0; y < 3; ++y) {
        for (std::size_t b = 9; b < r.stride(); ++b) EXPECT_EQ(r.scanLine(y)[b], 0);
    }
}

// The mapping of this process that holds `address`: its "VmFlags:" line, or "" when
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

// Large rasters lie on whole huge pages marked for transparent huge pages, work like
// any other raster, and go back to the system when they are destroyed.
TEST(Raster, LargeRastersAreMappedOnHugePagesAndReturnedAtOnce) {
    const struct {
        int width, height;
        bool mapped;
    } sizes[] = {{1920, 1080, true}, {960, 540, true},  {600, 500, false},
                 {1, 400000, true},  {349525, 1, true}, {349524, 1, false}};
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        const void* address = nullptr;
        {
            Raster r(size.width, size.height);
            address = r.bits();
            const bool mapped = r.byteCount() >= detail::kMappedBlockBytes;
            EXPECT_EQ(mapped, size.mapped) << name;
            if (mapped) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % detail::kHugePageBytes, 0u)
                    << name;
                EXPECT_NE(vmFlagsAt(address).find(" hg"), std::string::npos)
                    << name << ": " << vmFlagsAt(address);
            }
            // Every byte is there, zero at first, and a copy is deep.
            for (int y = 0; y < r.height(); ++y) {
                for (std::size_t b = 0; b < r.stride(); ++b) ASSERT_EQ(r.scanLine(y)[b], 0) << name;
            }
            r.fill(toPixel(clCream));
            const Raster copy = r;
            EXPECT_EQ(copy, r) << name;
            EXPECT_NE(copy.bits(), r.bits()) << name;
            r.setPixel(r.width() - 1, r.height() - 1, toPixel(clBlue));
            EXPECT_EQ(copy.pixel(copy.width() - 1, copy.height() - 1), toPixel(clCream)) << name;
            if (!mapped) continue;
        }
        EXPECT_EQ(vmFlagsAt(address), "") << name << ": still mapped after the raster is gone";
    }
}

}  // namespace
}  // namespace imaging
