// On a screen with a device pixel ratio of 2 (and a user scale factor asking for
// more), the frozen screen is still shown pixel for pixel: one raster pixel, one
// device pixel, with column 0 at device pixel 50.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "capture/capture_rect.h"
#include "overlay/tform25.h"
#include "support/fake_platform.h"
#include "support/modal.h"
#include "vcl/application.h"
#include "vcl/pixels.h"

namespace {

TEST(PixelRatio, FrozenScreenIsShownPixelForPixel) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0)
        << "this test runs on a screen with a device pixel ratio of 2";
    const QRect units = QGuiApplication::primaryScreen()->geometry();
    testing_support::FakePlatform fake(units.width() * 2, units.height() * 2);
    QWidget owner;
    overlay::TForm25 form(fake, &owner);

    const imaging::TRect r = capture::wholeScreen(fake);
    capture::CaptureRect(fake, r, form.Image1->picture());
    capture::CaptureRect(fake, r, form.Image2->picture());
    ASSERT_EQ(form.Image2->picture().width(), fake.screen.width());
    ASSERT_EQ(form.Image2->picture().height(), fake.screen.height());
    form.Image1->pictureChanged();
    form.Image2->pictureChanged();

    bool ran = false;
    testing_support::whenShown(&form, [&] {
        ran = true;
        const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(fake.screen.width(), fake.screen.height()));
        // Every pixel of the picture area, compared with the screen shifted 50 right
        // (the see-through marker's corner shows the snapshot, the same screen).
        for (int y = 0; y < fake.screen.height(); ++y) {
            for (int x = 0; x + 50 < fake.screen.width(); ++x) {
                const imaging::TRGBStr p = fake.screen.pixel(x, y);
                ASSERT_EQ(shot.pixel(50 + x, y), qRgb(p.R, p.G, p.B)) << x << "," << y;
            }
        }
        EXPECT_EQ(form.Panel1->width() * 2, 50);
        form.close();
    });
    form.ShowModal();
    EXPECT_TRUE(ran);
}

}  // namespace

int main(int argc, char** argv) {
    // The platform reports a device pixel ratio of 2, and the user asks Qt for a
    // scale factor of 2 on top; the program turns the latter off as it starts.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" HIDPI_SCREEN_CONFIG);
    qputenv("QT_SCALE_FACTOR", "2");
    ::testing::InitGoogleTest(&argc, argv);
    vcl::disableQtScaling();
    vcl::Application app("screenchalk-tests");
    return RUN_ALL_TESTS();
}
