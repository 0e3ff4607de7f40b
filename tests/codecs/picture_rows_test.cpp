// Which pictures may stand for a screen: its own size, or a scaled output's device
// pixels (one factor for both sides, each side rounded to a pixel).
#include <gtest/gtest.h>

#include "codecs/picture_rows.h"

namespace {

TEST(PictureRows, APictureFitsItsScreenOrAScaledOutputOfIt) {
    const struct {
        QSize picture, screen;
        bool fits;
    } cases[] = {
        {{1920, 1080}, {1920, 1080}, true},   {{3840, 2160}, {1920, 1080}, true},  // 2
        {{2880, 1620}, {1920, 1080}, true},                                        // 1.5
        {{2400, 1350}, {1920, 1080}, true},                                        // 1.25
        {{3360, 1890}, {1920, 1080}, true},                                        // 1.75
        {{2560, 1600}, {1707, 1067}, true},   // 1.5, both sides rounded
        {{3841, 2161}, {1920, 1080}, true},   // a pixel over on each side
        {{15360, 8640}, {1920, 1080}, true},  // 8
        {{1921, 1081}, {1920, 1080}, false},  // a pixel larger is another picture
        {{1920, 1081}, {1920, 1080}, false},  {{3840, 1080}, {1920, 1080}, false},  // one side only
        {{3840, 2400}, {1920, 1080}, false},                                        // another shape
        {{1280, 720}, {1920, 1080}, false},                                         // smaller
        {{17280, 9720}, {1920, 1080}, false},                                       // 9
        {{3840, 2160}, {0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codecs::PictureRows::fits(c.picture, c.screen), c.fits)
            << c.picture.width() << "x" << c.picture.height() << " for " << c.screen.width() << "x"
            << c.screen.height();
}

}  // namespace
