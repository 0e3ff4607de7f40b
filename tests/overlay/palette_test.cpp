// The chalk palette: what each button does to KESU, the see-through colour, the pen
// and the indicator, and the stamp step that fixes a cut-out into the picture.
#include <gtest/gtest.h>

#include <QTest>

#include "overlay_fixture.h"
#include "support/raster_assertions.h"

namespace {

using imaging::TColor;
using imaging::toPixel;
using overlay_testing::Overlay;

constexpr TColor kGreen = imaging::rgb(0, 200, 0);
constexpr TColor kKeep = 0xFFFFFFFF;  // "as it was" in the table below

struct PaletteRow {
    const char* name;
    void (overlay::TForm25::*click)();
    int kesu;       // KESU afterwards (the button is clicked with KESU = 3)
    TColor marker;  // the bottom-left colour afterwards; kKeep: no marker
    TColor pen;     // the pen colour afterwards; kKeep: unchanged
    bool stamps;    // runs the stamp step while a cut-out is shown
};

const PaletteRow kPalette[] = {
    {"赤", &overlay::TForm25::SpeedButton2Click, 1, imaging::clSilver, imaging::clRed, true},
    {"青", &overlay::TForm25::SpeedButton3Click, 3, kKeep, imaging::clBlue, true},
    {"黄", &overlay::TForm25::SpeedButton4Click, 1, imaging::clSilver, imaging::clYellow, true},
    {"白", &overlay::TForm25::SpeedButton5Click, 1, imaging::clSilver, imaging::clWhite, true},
    {"黒", &overlay::TForm25::SpeedButton6Click, 1, imaging::clSilver, imaging::clBlack, true},
    {"透明化", &overlay::TForm25::SpeedButton9Click, 1, imaging::clYellow, kKeep, true},
    {"消す", &overlay::TForm25::SpeedButton8Click, 4, imaging::clSilver, imaging::clSilver, false},
    {"再表示", &overlay::TForm25::SpeedButton7Click, 1, imaging::clSilver, imaging::clRed, false},
};

// Each button from the same starting state: yellow chalk, KESU 3, a green
// see-through colour, the pen 9 wide, CSPENS 2.
TEST(Palette, EachButtonSetsKesuMarkerPenAndIndicator) {
    for (const PaletteRow& row : kPalette) {
        SCOPED_TRACE(row.name);
        Overlay o;
        o.drawing([&] {
            overlay::TForm25& f = o.form;
            vcl::Canvas& pen = f.Image1->canvas();
            const int h = o.layer().height();
            pen.setPenColor(kGreen);
            pen.setPenWidth(6);
            pen.moveTo(-6, h);
            f.Image1->pictureChanged(pen.lineTo(6, h));
            pen.setPenColor(imaging::clYellow);
            pen.setPenWidth(9);
            f.setIndicatorColor(imaging::clYellow);
            f.KESU = 3;
            f.CSPENS = 2;

            (f.*row.click)();

            EXPECT_EQ(f.KESU, row.kesu);
            EXPECT_EQ(f.Image1->transparentColor(),
                      toPixel(row.marker == kKeep ? kGreen : row.marker));
            const TColor penAfter = row.pen == kKeep ? imaging::clYellow : row.pen;
            EXPECT_EQ(pen.penColor(), penAfter);
            EXPECT_EQ(f.indicatorColor(), penAfter);
            EXPECT_EQ(pen.penWidth(), 6);
            // 透明化 puts the marker width it found back.
            EXPECT_EQ(f.CSPENS, row.click == &overlay::TForm25::SpeedButton9Click ? 2 : 6);
            EXPECT_EQ(o.fake.count("grab"), 0) << "no cut-out: no grab";
        });
    }
}

// With a cut-out on the screen, the colour buttons and 透明化 only fix it into the
// picture; the eraser and 再表示 go on as usual and leave the cut-out alone.
TEST(Palette, WithACutOutShownTheColourButtonsStampIt) {
    for (const PaletteRow& row : kPalette) {
        SCOPED_TRACE(row.name);
        Overlay o;
        o.drawing([&] {
            overlay::TForm25& f = o.form;
            f.KESU = 3;
            f.Image3->setPicture(imaging::Raster(30, 20));
            f.Image3->show();
            f.RFLG2 = true;
            f.SpeedButton10->hide();
            f.SpeedButton12->show();
            const TColor penBefore = f.Image1->canvas().penColor();  // red
            // The screen as the overlay shows it at that moment.
            testing_support::paintPattern(o.fake.screen, 7);
            o.fake.log.clear();

            (f.*row.click)();

            if (row.stamps) {
                EXPECT_EQ(o.fake.count("grab"), 1) << "one grab serves both layers";
                EXPECT_TRUE(testing_support::samePixels(o.layer(), o.fake.screen));
                EXPECT_TRUE(testing_support::samePixels(o.snapshot(), o.fake.screen));
                EXPECT_EQ(f.Image1->canvas().penColor(), penBefore);
                EXPECT_EQ(f.indicatorColor(), penBefore);
                EXPECT_EQ(f.KESU, row.kesu == 3 ? 3 : 1);
                EXPECT_FALSE(f.RFLG2);
                EXPECT_TRUE(f.Image3->isHidden());
                EXPECT_TRUE(f.Image3->picture().empty());
                EXPECT_FALSE(f.SpeedButton10->isHidden());
                EXPECT_TRUE(f.SpeedButton12->isHidden());
                EXPECT_EQ(f.R, imaging::TRect{}) << "the selection is not the grab's rectangle";
                // A second click changes the colour.
                (f.*row.click)();
                if (row.pen != kKeep) {
                    EXPECT_EQ(f.Image1->canvas().penColor(), row.pen);
                }
            } else {
                EXPECT_EQ(o.fake.count("grab"), 0);
                EXPECT_FALSE(f.Image3->isHidden());
                EXPECT_EQ(f.Image3->picture().width(), 30);
                EXPECT_FALSE(f.SpeedButton12->isHidden());
                EXPECT_EQ(f.Image1->canvas().penColor(), row.pen);
            }
        });
    }
}

// A grab that fails loses nothing: the drawing and the cut-out stay, the user is
// told, and the next click tries again.
TEST(Palette, AFailedStampLosesNothing) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        o.drag({{200, 100}, {260, 140}});
        f.Image3->setPicture(imaging::Raster(30, 20));
        f.Image3->show();
        f.RFLG2 = true;
        f.SpeedButton10->hide();
        f.SpeedButton12->show();
        const imaging::Raster drawing = o.layer();
        const imaging::Raster snapshot = o.snapshot();
        o.fake.grabFails = true;
        f.SpeedButton5Click();
        ASSERT_EQ(o.fake.errors.size(), 1u);
        EXPECT_TRUE(testing_support::samePixels(o.layer(), drawing));
        EXPECT_TRUE(testing_support::samePixels(o.snapshot(), snapshot));
        EXPECT_FALSE(f.Image3->isHidden());
        EXPECT_TRUE(f.RFLG2);
        EXPECT_EQ(f.Image1->canvas().penColor(), imaging::clRed);
        o.fake.grabFails = false;
        f.SpeedButton5Click();
        EXPECT_TRUE(f.Image3->isHidden());
        EXPECT_TRUE(testing_support::samePixels(o.layer(), o.fake.screen));
    });
}

TEST(Palette, ShowAgainWipesEveryStrokeAndKeepsTheSnapshotApart) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        o.drag({{200, 100}, {260, 140}, {300, 120}});
        f.SpeedButton8Click();
        o.drag({{400, 100}, {460, 140}});
        ASSERT_FALSE(testing_support::samePixels(o.layer(), o.snapshot()));
        f.SpeedButton7Click();
        const int h = o.layer().height();
        const QRect marker(0, h - 4, 10, 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < o.layer().width(); ++x) {
                if (!marker.contains(x, y)) {
                    ASSERT_EQ(o.layer().pixel(x, y), o.snapshot().pixel(x, y)) << x << "," << y;
                }
            }
        }
        // Drawing on it afterwards leaves the snapshot alone.
        const imaging::Raster before = o.snapshot();
        o.drag({{200, 300}, {260, 340}});
        EXPECT_TRUE(testing_support::samePixels(o.snapshot(), before));
        EXPECT_TRUE(testing_support::samePixels(o.snapshot(), o.fake.screen));
    });
}

// 透明化 with red chalk: red strokes stop showing and erased places show silver;
// the red button brings both back.
TEST(Palette, MakeTransparentHidesTheChalkColourAndRedShowsItAgain) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        o.drag({{200, 100}, {300, 100}});  // red
        f.SpeedButton8Click();
        o.drag({{200, 200}, {300, 200}});  // erased: silver in the layer
        auto shown = [&](int x, int y) { return o.shot().pixel(50 + x, y); };
        const QRgb screen100 = overlay_testing::rgbOf(o.fake.screen.pixel(250, 100));
        const QRgb screen200 = overlay_testing::rgbOf(o.fake.screen.pixel(250, 200));
        const QRgb red = overlay_testing::rgbOf(toPixel(imaging::clRed));
        const QRgb silver = overlay_testing::rgbOf(toPixel(imaging::clSilver));
        f.SpeedButton2Click();
        EXPECT_EQ(shown(250, 100), red);
        EXPECT_EQ(shown(250, 200), screen200);

        f.SpeedButton9Click();
        EXPECT_EQ(f.indicatorColor(), imaging::clRed);
        EXPECT_EQ(shown(250, 100), screen100);
        EXPECT_EQ(shown(250, 200), silver);
        // A later red stroke does not show either.
        o.drag({{200, 300}, {300, 300}});
        EXPECT_EQ(o.layer().pixel(250, 300), toPixel(imaging::clRed));
        EXPECT_EQ(shown(250, 300), overlay_testing::rgbOf(o.fake.screen.pixel(250, 300)));

        f.SpeedButton2Click();
        EXPECT_EQ(shown(250, 100), red);
        EXPECT_EQ(shown(250, 200), screen200);
        EXPECT_EQ(shown(250, 300), red);
    });
}

// The eraser followed by blue draws blue four times as wide; red brings the
// multiplier back to 1.
TEST(Palette, BlueKeepsTheErasersWidth) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpeedButton8Click();
        f.SpeedButton3Click();
        o.drag({{100, 100}, {200, 100}});
        EXPECT_EQ(f.Image1->canvas().penWidth(), 20);
        EXPECT_EQ(o.layer().pixel(150, 100), toPixel(imaging::clBlue));
        // Blue draws no marker: silver (the eraser's) stays see-through.
        EXPECT_EQ(f.Image1->transparentColor(), toPixel(imaging::clSilver));
        f.SpeedButton2Click();
        o.drag({{100, 300}, {200, 300}});
        EXPECT_EQ(f.Image1->canvas().penWidth(), 5);
    });
}

}  // namespace
