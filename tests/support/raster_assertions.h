// Comparing rasters in tests, with a message that names the first differing pixel.
#pragma once

#include <gtest/gtest.h>

#include "imaging/raster.h"

namespace testing_support {

inline ::testing::AssertionResult samePixels(const imaging::Raster& got,
                                             const imaging::Raster& want) {
    // Comes first because the loops read both rasters at want's coordinates.
    if (got.width() != want.width() || got.height() != want.height())
        return ::testing::AssertionFailure() << "size differs";
    // Goes row by row from the top, so the difference reported is the topmost one, and the
    // leftmost within its row.
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (!(got.pixel(x, y) == want.pixel(x, y))) {
                const imaging::TRGBStr g = got.pixel(x, y), w = want.pixel(x, y);
                // The int casts print channel values as numbers; a byte of 65 would otherwise
                // appear as "A".
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): got B" << int(g.B)
                       << " G" << int(g.G) << " R" << int(g.R) << ", want B" << int(w.B) << " G"
                       << int(w.G) << " R" << int(w.R);
            }
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
