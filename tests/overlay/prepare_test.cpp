// Getting the overlay ready ahead of a drawing: at start-up nothing screen-sized is
// made and nothing shows; during a countdown the layers take the screen's size
// without a grab; the drawing that follows shows every pixel of the screen as
// without the preparation, and later preparations reuse the same memory.
#include <QBackingStore>

#include "overlay/warm_up.h"
#include "overlay_fixture.h"

namespace {

using overlay_testing::Overlay;
using overlay_testing::rgbOf;

// Every pixel of the picture area against the fake screen, 50 pixels right.
void expectWholeScreenShown(Overlay& o) {
    const QImage shot = o.shot();
    const imaging::Raster& s = o.fake.screen;
    ASSERT_EQ(shot.size(), QSize(s.width(), s.height()));
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x + 50 < s.width(); ++x) {
            ASSERT_EQ(shot.pixel(50 + x, y), rgbOf(s.pixel(x, y))) << x << "," << y;
        }
    }
}

TEST(Prepare, StartUpAndCountdownReadyTheOverlayUnseenAndTheDrawingShowsTheScreen) {
    Overlay o;
    vcl::Image::releasePaintBuffer();  // whatever an earlier test in this process left
    overlay::prepareWindow(o.form);
    EXPECT_FALSE(o.form.isVisible());
    EXPECT_TRUE(o.form.Image1->picture().empty()) << "a screen-sized layer at start-up";
    EXPECT_TRUE(o.form.Image2->picture().empty()) << "a screen-sized layer at start-up";

    overlay::prepareMemory(o.form, o.fake);
    EXPECT_FALSE(o.form.isVisible());
    // The layers paint straight into the backing store here: no paint buffer is made
    // for them.
    EXPECT_TRUE(vcl::Image::paintsStraightInto(o.form.backingStore()));
    EXPECT_EQ(vcl::Image::paintBufferBytes(), 0u);
    const imaging::Raster& s = o.fake.screen;
    for (const vcl::Image* layer : {o.form.Image1, o.form.Image2}) {
        EXPECT_EQ(layer->picture().width(), s.width());
        EXPECT_EQ(layer->picture().height(), s.height());
    }
    ASSERT_NE(o.form.backingStore(), nullptr);
    EXPECT_EQ(o.form.backingStore()->size(), o.form.size());
    // The launcher is still on the screen during a countdown: no pixel is read.
    for (const std::string& entry : o.fake.log) EXPECT_NE(entry, "grab");

    const std::uint8_t* drawing = o.form.Image1->picture().bits();
    const std::uint8_t* snapshot = o.form.Image2->picture().bits();
    o.drawing([&] { expectWholeScreenShown(o); });
    // The picture taken of the window went through the paint buffer; the drawing's
    // end gave it back.
    EXPECT_EQ(vcl::Image::paintBufferBytes(), 0u);
    // The grab filled the prepared memory.
    EXPECT_EQ(o.form.Image1->picture().bits(), drawing);
    EXPECT_EQ(o.form.Image2->picture().bits(), snapshot);

    // The next countdown finds everything in place and keeps the last picture.
    const imaging::Raster last = o.form.Image1->picture();
    overlay::prepareMemory(o.form, o.fake);
    EXPECT_EQ(o.form.Image1->picture().bits(), drawing);
    EXPECT_EQ(o.form.Image2->picture().bits(), snapshot);
    EXPECT_TRUE(o.form.Image1->picture() == last);
    o.drawing([&] { expectWholeScreenShown(o); });
}

}  // namespace
