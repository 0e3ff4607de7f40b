// The windows at the desktop's display scale s, one process per scale (ctest runs
// this binary with QT_SCALE_FACTOR at 1, 1.25, 1.5, 1.75 and 2, on a 2560 x 1440 screen). Controls
// are s times as large; the picture stays 1:1 in device pixels, right of a panel that is round(50
// s) device pixels wide; what is measured from the panel (the dead strip, the cut-out's place)
// follows it; chalk is s times as wide; the save-region window selects and saves device pixels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "capture/tform14.h"
#include "imaging/region_copy.h"
#include "overlay_fixture.h"
#include "support/raster_assertions.h"

namespace {

using overlay_testing::Overlay;
using overlay_testing::rgbOf;

// What each scale must give, worked out by hand from the rule (an edge at unit u
// lies on device pixel round(u s), halves rounding up).
struct Expected {
    double scale;
    int panel;          // the panel's width, the picture's shift, the dead strip
    int chalk;          // the default chalk (width 5) across, in device pixels
    int eraser;         // the eraser (4 x 5) across
    QSize sizeBox;      // the save-region window's size box (129 x 25 units)
    QRect cutOutPlace;  // the cut-out's stored place before any cut (112, 164, 105, 105)
};
constexpr Expected kRows[] = {
    {1.0, 50, 5, 20, {129, 25}, {112, 164, 105, 105}},
    {1.25, 63, 6, 25, {161, 31}, {140, 205, 131, 131}},
    {1.5, 75, 8, 30, {194, 38}, {168, 246, 158, 158}},
    {1.75, 88, 9, 35, {226, 44}, {196, 287, 184, 184}},
    {2.0, 100, 10, 40, {258, 50}, {224, 328, 210, 210}},
};

const Expected& expected() {
    const double s = QGuiApplication::primaryScreen()->devicePixelRatio();
    for (const Expected& row : kRows)
        if (row.scale == s) return row;
    ADD_FAILURE() << "no expectations for scale " << s;
    return kRows[0];
}

// The device pixel that a pointer at unit position u lies on.
int at(int u, double s) {
    return vcl::deviceAt(QPointF(u, u), s).x();
}

// Rows of the layer's column x that hold colour c, counted around row y.
int thickness(const imaging::Raster& r, int x, int y, imaging::TColor c) {
    const imaging::TRGBStr want = imaging::toPixel(c);
    int top = y, bottom = y;
    while (top > 0 && r.pixel(x, top - 1) == want) --top;
    while (bottom + 1 < r.height() && r.pixel(x, bottom + 1) == want) ++bottom;
    return r.pixel(x, y) == want ? bottom - top + 1 : 0;
}

TEST(DisplayScale, ThePanelGrowsAndThePictureStaysOneToOne) {
    const Expected& e = expected();
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        const QSize device = overlay_testing::screenPixels();
        EXPECT_EQ(f.Panel1->width(), 50) << "units";
        EXPECT_EQ(f.panelDeviceWidth(), e.panel);
        for (const vcl::Image* layer : {f.Image1, f.Image2})
            EXPECT_EQ(layer->pixelGeometry(),
                      QRect(e.panel, 0, device.width() - e.panel, device.height()));
        EXPECT_EQ(f.Image3->pixelGeometry(), e.cutOutPlace);
        // A control keeps its place and size in units; its picture is drawn from the
        // vector original at the screen's density, not enlarged from a small one.
        EXPECT_EQ(f.SpeedButton13->geometry(), QRect(2, 568, 46, 36));
        const QSize icon = f.SpeedButton13->iconSize();
        EXPECT_EQ(f.SpeedButton13->icon().pixmap(icon, e.scale).size(),
                  vcl::toDevice(icon, e.scale));
        EXPECT_EQ(f.Label1->font().pixelSize(), 11);

        // Every pixel of the frozen screen, 1:1 beside the panel.
        const QImage shot = o.shot();
        ASSERT_EQ(shot.size(), device);
        const imaging::Raster& s = o.fake.screen;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x + e.panel < s.width(); ++x)
                ASSERT_EQ(shot.pixel(e.panel + x, y), rgbOf(s.pixel(x, y))) << x << "," << y;
        // The panel ends where the picture begins.
        EXPECT_NE(shot.pixel(e.panel - 1, 5), rgbOf(s.pixel(0, 5)));
    });
}

TEST(DisplayScale, ChalkUnderThePointerAsWideAsAtScaleOne) {
    const Expected& e = expected();
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        // Through the window as the window system delivers the pointer: at units,
        // which the scale turns into device pixels.
        const QPoint from(300, 200), to(400, 200);
        QTest::mousePress(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(f.windowHandle(), QPoint(350, 200));
        QTest::mouseMove(f.windowHandle(), to);
        QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
        const int y = at(200, e.scale);
        const int x0 = at(300, e.scale) - e.panel;
        const int x1 = at(400, e.scale) - e.panel;
        EXPECT_EQ(thickness(o.layer(), (x0 + x1) / 2, y, imaging::clRed), e.chalk);
        EXPECT_EQ(o.layer().pixel(x1, y), imaging::toPixel(imaging::clRed)) << "at the pointer";
        EXPECT_NE(o.layer().pixel(x1 + e.chalk, y), imaging::toPixel(imaging::clRed));

        f.SpeedButton8Click();  // the eraser: four times the chalk
        o.drag({{x0, y + 100}, {x1, y + 100}});
        EXPECT_EQ(thickness(o.layer(), (x0 + x1) / 2, y + 100, imaging::clSilver), e.eraser);

        // The dead strip is the panel's width of the layer.
        f.SpeedButton2Click();
        const imaging::Raster before = o.layer();
        o.drag({{e.panel - 1, 400}, {e.panel - 1, 450}});
        EXPECT_TRUE(testing_support::samePixels(o.layer(), before)) << "inside the dead strip";
        o.drag({{e.panel, 400}, {e.panel, 450}});
        EXPECT_EQ(o.layer().pixel(e.panel, 425), imaging::toPixel(imaging::clRed));
    });
}

TEST(DisplayScale, ACutUnderThePointerIsPlacedAPanelsWidthLeftOfThePress) {
    const Expected& e = expected();
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpeedButton10Click();
        QTest::mousePress(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        QTest::mouseMove(f.windowHandle(), QPoint(230, 170));
        QTest::mouseMove(f.windowHandle(), QPoint(260, 190));
        QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(260, 190));
        const QRect cut(QPoint(at(200, e.scale) - e.panel, at(150, e.scale)),
                        QPoint(at(260, e.scale) - e.panel - 1, at(190, e.scale) - 1));
        ASSERT_TRUE(f.RFLG2);
        const imaging::Raster want = imaging::copyRegion(
            o.layer(), {cut.left(), cut.top(), cut.right() + 1, cut.bottom() + 1});
        EXPECT_TRUE(testing_support::samePixels(f.Image3->picture(), want));

        const QPoint press(400, 300);
        QTest::mouseClick(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, press);
        const QPoint layerPress(at(400, e.scale) - e.panel, at(300, e.scale));
        EXPECT_EQ(f.Image3->pixelGeometry().topLeft(), layerPress);
        // On the screen its corner lies a panel's width left of the pointer.
        const QImage shot = o.shot();
        EXPECT_EQ(shot.pixel(layerPress), rgbOf(want.pixel(0, 0)));
        EXPECT_EQ(shot.pixel(layerPress + QPoint(want.width() - 1, want.height() - 1)),
                  rgbOf(want.pixel(want.width() - 1, want.height() - 1)));
    });
}

TEST(DisplayScale, ASavedRegionHasTheDevicePixelsOfThePicture) {
    const Expected& e = expected();
    testing_support::FakePlatform fake(overlay_testing::screenPixels().width(),
                                       overlay_testing::screenPixels().height());
    capture::TForm14 form(fake, nullptr);
    capture::CaptureRect(fake, capture::wholeScreen(fake), form.Image1->picture());
    form.Image1->pictureChanged();
    form.Panel1->setGeometry(0, 0, capture::TForm14::kIndicatorWidth,
                             capture::TForm14::kIndicatorHeight);
    fake.dialogAnswers.push_back(std::nullopt);
    testing_support::whenShown(&form, [&] {
        EXPECT_EQ(vcl::toDevice(form.Panel1->geometry(), e.scale).size(), e.sizeBox);
        QTest::mousePress(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(210, 220));
        QTest::mouseMove(form.windowHandle(), QPoint(260, 250));
        QTest::mouseMove(form.windowHandle(), QPoint(310, 270));
        const int w = at(310, e.scale) - at(210, e.scale);
        const int h = at(270, e.scale) - at(220, e.scale);
        EXPECT_EQ(form.Panel2->text(), QString::number(w));
        EXPECT_EQ(form.Panel3->text(), QString::number(h));
        QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(310, 270));
    });
    form.ShowModal();
    const imaging::TRect r{at(210, e.scale), at(220, e.scale), at(310, e.scale), at(270, e.scale)};
    EXPECT_TRUE(testing_support::samePixels(fake.clipboard, imaging::copyRegion(fake.screen, r)));
}

}  // namespace
