/*
 * Pins down the layout and size rules of Raster that code working on raw rows depends on: three
 * bytes a pixel, zeroed padding up to a multiple of four, and copies that own their pixels. Each
 * test builds its own small rasters, so none depends on another having run. Bad sizes are tried
 * both on construction and on a resize, where the old raster must survive.
 */
#include "imaging/raster.h"

#include <gtest/gtest.h>

#include "imaging/error_texts.h"

namespace imaging {
namespace {

TEST(Raster, RowsAreFourByteAlignedAndPaddingIsZero) {
    for (int w : {1, 2, 3, 4, 5, 7}) {
        Raster r = Raster::uninitialized(w, 3);
        EXPECT_EQ(r.stride() % 4, 0u);
        EXPECT_GE(r.stride(), static_cast<std::size_t>(w) * 3);
        for (int y = 0; y < 3; ++y) {
            // In a 4-byte row, width 1 uses 3 bytes and leaves 1 to check; width 4 fills its 12
            // bytes, so nothing is left.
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
    // One side grows while the other shrinks, so only the 2 x 1 overlap keeps its cream.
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
        // Three pixels take bytes 0 to 8; bytes 9 to 11 held the fourth pixel's place before.
        for (std::size_t b = 9; b < r.stride(); ++b) EXPECT_EQ(r.scanLine(y)[b], 0);
    }
}

}  // namespace
}  // namespace imaging
