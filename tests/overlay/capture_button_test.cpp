// The overlay's capture button: a grab of its own into the save-region window,
// shown above the overlay until the user leaves it.
#include <gtest/gtest.h>

#include <QTest>

#include "capture/tform14.h"
#include "overlay/overlay_fixture.h"
#include "support/raster_assertions.h"

namespace {

TEST(CaptureButton, GrabsTheWholeScreenWithoutTouchingTheCutOutSelection) {
    overlay_testing::Overlay o;
    capture::TForm14 form14(o.fake, &o.owner);
    o.form.setSaveRegionWindow(&form14);
    // Something else on the screen by the time the button is pressed.
    testing_support::paintPattern(o.fake.screen, 7);
    const imaging::TRect selection{5, 6, 40, 30};

    bool shownAbove = false;
    o.drawing([&] {
        o.form.R = selection;
        o.fake.log.clear();
        testing_support::whenShown(&form14, [&] {
            shownAbove = o.form.isVisible() && form14.isVisible() && form14.running();
            EXPECT_EQ(form14.Panel1->geometry(), QRect(0, 0, capture::TForm14::kIndicatorWidth,
                                                       capture::TForm14::kIndicatorHeight));
            QTest::mousePress(form14.Image1, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
        });
        ASSERT_TRUE(o.form.SpeedButton13->OnClick);
        o.form.SpeedButton13->OnClick();
        // Back in the overlay, which goes on as it was.
        EXPECT_FALSE(form14.isVisible());
        EXPECT_TRUE(o.form.isVisible());
    });
    EXPECT_TRUE(shownAbove);
    EXPECT_EQ(o.form.R, selection) << "the cut-out's selection is left alone";
    EXPECT_EQ(o.fake.log, std::vector<std::string>{"grab"});
    EXPECT_TRUE(testing_support::samePixels(form14.Image1->picture(), o.fake.screen));
}

TEST(CaptureButton, AFailedGrabIsReportedAndShowsNoWindow) {
    overlay_testing::Overlay o;
    capture::TForm14 form14(o.fake, &o.owner);
    o.form.setSaveRegionWindow(&form14);
    o.drawing([&] {
        o.fake.grabFailure = QStringLiteral("no screen");
        bool shown = false;
        testing_support::whenShown(&form14, [&] {
            shown = true;
            form14.done(0);
        });
        o.form.SpeedButton13->OnClick();
        QTest::qWait(20);
        EXPECT_FALSE(shown);
        EXPECT_EQ(o.fake.errors, std::vector<QString>{QStringLiteral("no screen")});
        EXPECT_TRUE(o.form.isVisible());
    });
}

}  // namespace
