/*
 * Drives the overlay window over a fake screen and checks its show step, how its layers combine,
 * the panel's layout, the keys and closing. Image1 is drawn over the frozen Image2, and wherever
 * Image1 has the colour of its own bottom-left pixel, Image2 shows through; the show step makes
 * that pixel silver. Tests that show the window call freeze() first, so that both layers hold the
 * screen before the marker is drawn. whileShown() runs the checks inside the modal loop and closes
 * the form, so code after it sees a closed overlay. Layer column x appears at window column 50 +
 * x, right of the panel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include "overlay_fixture.h"

namespace {

using imaging::toPixel;
using imaging::TRGBStr;
using overlay_testing::Overlay;
using overlay_testing::rgbOf;

// Every value the show step should reset is first set to something else: another chalk, raised
// flags, a 5 x 5 cut-out on view, the wrong buttons visible. A reset that went missing would
// therefore fail here instead of passing on a constructor default. The two passes differ in
// PREFLG, which must survive and decides whether SpeedButton14 or SpeedButton15 is visible.
TEST(Overlay, ShowStepResetsTheDrawingState) {
    for (bool straight : {false, true}) {
        Overlay o;
        o.freeze();
        o.form.PREFLG = straight;
        o.form.KESU = 4;
        o.form.setIndicatorColor(imaging::clBlue);
        o.form.Image1->canvas().setPenColor(imaging::clYellow);
        o.form.XYFLG = o.form.RFLG = o.form.RFLG2 = true;
        o.form.Image3->setPicture(imaging::Raster(5, 5));
        o.form.Image3->show();
        o.form.SpeedButton10->hide();
        o.form.SpeedButton12->show();
        o.whileShown([&] {
            const overlay::TForm25& f = o.form;
            EXPECT_EQ(f.KESU, 1);
            EXPECT_EQ(f.CSPENS, 6);
            EXPECT_EQ(f.Image1->canvas().penWidth(), 6);
            EXPECT_EQ(f.Image1->canvas().penColor(), imaging::clRed);
            EXPECT_EQ(f.indicatorColor(), imaging::clRed);
            const imaging::Raster& d = f.Image1->picture();
            // The see-through colour has to agree with the bottom-left pixel, so both are checked:
            // the marker's silver in the picture, then the same silver as the layer's key.
            EXPECT_EQ(d.pixel(0, d.height() - 1), toPixel(imaging::clSilver));
            EXPECT_EQ(f.Image1->transparentColor(), toPixel(imaging::clSilver));
            // The marker leaves the pen at its right end, one row below the picture:
            // a straight line's first release draws from there.
            EXPECT_EQ(f.Image1->canvas().penPos(), (imaging::TPoint{6, d.height()}));
            EXPECT_FALSE(f.XYFLG || f.RFLG || f.RFLG2);
            EXPECT_TRUE(f.Image3->picture().empty());
            EXPECT_FALSE(f.Image3->isVisible());
            EXPECT_TRUE(f.SpeedButton10->isVisible());
            EXPECT_FALSE(f.SpeedButton11->isVisible() || f.SpeedButton12->isVisible());
            EXPECT_EQ(f.SpeedButton14->isVisible(), straight);
            EXPECT_EQ(f.SpeedButton15->isVisible(), !straight);
            EXPECT_EQ(f.focusWidget(), f.Edit1);
            // A window remembers its focus widget even while inactive, but
            // QApplication::focusWidget() gives a widget only in the active window, so the second
            // focus check has to wait for activation.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&o.form));
            EXPECT_EQ(QApplication::focusWidget(), f.Edit1) << "once the window is active";
            EXPECT_EQ(f.PREFLG, straight) << "the mode lasts";
        });
    }
}

// Shown again after closing: the show step runs again, what it does not reset
// lasts (the mode, the three fields), and the frozen screen is the new one.
TEST(Overlay, ShowingAgainResetsTheChalkAndKeepsTheFields) {
    Overlay o;
    o.freeze();
    o.whileShown([&] {
        // 12, 3 and -45 all differ from the fields' starting values 5, 1 and 30, so a field put
        // back to its start would be noticed in the second showing.
        o.form.SpinEdit3->setValue(12);
        o.form.SpinEdit1->setValue(3);
        o.form.SpinEdit2->setValue(-45);
        o.form.PREFLG = true;
        o.form.KESU = 4;
        o.form.Image1->canvas().setPenColor(imaging::clWhite);
        o.form.setIndicatorColor(imaging::clWhite);
        o.form.RFLG2 = true;
        o.form.Image3->setPicture(imaging::Raster(4, 4));
        o.form.Image3->show();
    });
    // Another pattern goes on the fake screen before the second freeze; without it, a snapshot
    // left over from the first showing would pass the comparison with the screen below.
    testing_support::paintPattern(o.fake.screen, 99);
    o.freeze();
    o.whileShown([&] {
        const overlay::TForm25& f = o.form;
        EXPECT_EQ(f.Image1->canvas().penColor(), imaging::clRed);
        EXPECT_EQ(f.indicatorColor(), imaging::clRed);
        EXPECT_EQ(f.KESU, 1);
        EXPECT_FALSE(f.RFLG2);
        EXPECT_FALSE(f.Image3->isVisible());
        EXPECT_TRUE(f.Image3->picture().empty());
        EXPECT_TRUE(f.SpeedButton14->isVisible());
        EXPECT_EQ(f.SpinEdit3->value(), 12);
        EXPECT_EQ(f.SpinEdit1->value(), 3);
        EXPECT_EQ(f.SpinEdit2->value(), -45);
        EXPECT_EQ(f.Image2->picture(), o.fake.screen);
        EXPECT_EQ(f.Image1->transparentColor(), toPixel(imaging::clSilver));
    });
}

TEST(Overlay, MarkerIsASmallSilverPatchAtTheBottomLeftOnly) {
    Overlay o;
    o.freeze();
    o.whileShown([&] {
        const imaging::Raster& d = o.form.Image1->picture();
        const imaging::Raster& s = o.form.Image2->picture();
        const int h = d.height();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < d.width(); ++x) {
                // The patch allows for the marker's 6 px pen, which stops at x = 6 on the row just
                // below the picture: half the width more reaches x = 9, and about three rows up
                // from row h stay within y >= h - 4. Everything outside must still equal the
                // snapshot.
                const bool patch = x <= 9 && y >= h - 4;
                if (!patch) {
                    // ASSERT stops at the first wrong pixel instead of reporting thousands. It
                    // returns only from this lambda, so whileShown() still goes on to close the
                    // form.
                    ASSERT_EQ(d.pixel(x, y), s.pixel(x, y)) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(d.pixel(0, h - 1), toPixel(imaging::clSilver));
        EXPECT_EQ(d.pixel(4, h - 2), toPixel(imaging::clSilver));
    });
}

TEST(Overlay, FrozenScreenStartsFiftyPixelsRightAndSilverShowsTheSnapshot) {
    Overlay o;
    // A pixel of the screen that is exactly silver.
    o.fake.screen.setPixel(20, 30, toPixel(imaging::clSilver));
    o.freeze();
    // The snapshot is made to differ there, so what shows tells which layer it is.
    o.form.Image2->picture().setPixel(20, 30, toPixel(imaging::clWhite));
    o.whileShown([&] {
        // Silver drawn on the drawing layer (as the eraser does) uncovers the
        // snapshot, which here is made to differ so the difference shows.
        o.form.Image2->picture().setPixel(40, 40, toPixel(imaging::clBlue));
        o.form.Image1->picture().setPixel(40, 40, toPixel(imaging::clSilver));
        o.form.Image1->picture().setPixel(41, 40, toPixel(imaging::clYellow));
        // The pixels were written straight into the raster, not through the canvas, so the layer
        // has to be told that its picture changed before the shot is taken.
        o.form.Image1->pictureChanged();
        const QImage shot = o.shot();
        const imaging::Raster& s = o.fake.screen;
        for (int y : {0, 1, 17, s.height() - 1}) {
            // The layer starts 50 columns in, so the last 50 columns of the screen fall off the
            // window's right edge. Column width - 51 is the last one visible: on a screen 800
            // wide, 749 + 50 = 799.
            for (int x : {0, 1, 2, 333, s.width() - 51}) {
                if (x == 20 && y == 30) continue;
                ASSERT_EQ(shot.pixel(50 + x, y), rgbOf(s.pixel(x, y))) << x << "," << y;
            }
        }
        EXPECT_EQ(shot.pixel(50 + 20, 30), rgbOf(toPixel(imaging::clWhite)));
        EXPECT_EQ(shot.pixel(50 + 40, 40), rgbOf(toPixel(imaging::clBlue)));
        EXPECT_EQ(shot.pixel(50 + 41, 40), rgbOf(toPixel(imaging::clYellow)));
        // The marker's patch is never seen: the snapshot shows there.
        for (int x = 0; x < 8; ++x) {
            const int y = s.height() - 1;
            EXPECT_EQ(shot.pixel(50 + x, y), rgbOf(s.pixel(x, y))) << x;
        }
        // The panel covers the first 50 columns of the window.
        EXPECT_EQ(o.form.Panel1->geometry(), QRect(0, 0, 50, o.form.height()));
    });
}

// The first stroke runs along the bottom row and covers pixel (0, h - 1), which turns the key from
// silver to red. The second, also red, is far from it at y = 10, yet must not be seen: its middle,
// x = 230, shows the frozen screen.
TEST(Overlay, AStrokeOverTheBottomLeftPixelMakesItsColourSeeThrough) {
    Overlay o;
    o.freeze();
    o.whileShown([&] {
        vcl::Canvas& pen = o.form.Image1->canvas();
        const int h = o.form.Image1->picture().height();
        pen.setPenWidth(10);
        pen.moveTo(0, h - 1);
        o.form.Image1->pictureChanged(pen.lineTo(100, h - 1));  // red
        pen.moveTo(200, 10);
        o.form.Image1->pictureChanged(pen.lineTo(260, 10));
        const QImage shot = o.shot();
        EXPECT_EQ(o.form.Image1->transparentColor(), toPixel(imaging::clRed));
        EXPECT_EQ(shot.pixel(50 + 230, 10), rgbOf(o.fake.screen.pixel(230, 10)));
    });
}

// Drawing over the bottom-left pixel changes the see-through colour at once: strokes
// of that colour anywhere stop showing, not only where the last stroke went. This
// looks at what is on the screen, not at a fresh rendering.
TEST(Overlay, ANewSeeThroughColourRepaintsTheWholeLayer) {
    Overlay o;
    o.freeze();
    o.whileShown([&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.form));
        vcl::Canvas& pen = o.form.Image1->canvas();
        pen.setPenWidth(6);
        pen.moveTo(200, 10);
        o.form.Image1->pictureChanged(pen.lineTo(260, 10));
        QCoreApplication::processEvents();
        // Reads the display itself. form.grab(), which shot() uses, would render the whole form
        // afresh and so hide an area that was never repainted.
        auto onScreen = [&](int x, int y) {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, 50 + x, y, 1, 1)
                .toImage()
                .pixel(0, 0);
        };
        // The red stroke must be visible first, or finding the snapshot there at the end would
        // prove nothing about a repaint.
        ASSERT_EQ(onScreen(230, 10), rgbOf(toPixel(imaging::clRed)));

        const int h = o.form.Image1->picture().height();
        // This short stroke stays near the bottom-left corner, so repainting only its own
        // rectangle would leave the old red at (230, 10) on the display.
        pen.moveTo(0, h - 1);
        o.form.Image1->pictureChanged(pen.lineTo(20, h - 1));
        QCoreApplication::processEvents();
        EXPECT_EQ(onScreen(230, 10), rgbOf(o.fake.screen.pixel(230, 10)));
    });
}

// The layout is complete once the form is constructed, so nothing is frozen or shown here. Some
// buttons share a place on purpose: 14 and 15 at y = 48, and 10, 11 and 12 at y = 529, where the
// show step leaves one of each group visible. Moving one of a group means moving the others with
// it.
TEST(Overlay, ControlsSitWhereTheyBelong) {
    Overlay o;
    const overlay::TForm25& f = o.form;
    struct Row {
        QWidget* w;
        QRect r;
        const char* hint;
    };
    const std::vector<Row> rows = {
        {f.SpeedButton1, {2, 1, 46, 41}, "戻る"},
        {f.SpeedButton14, {2, 48, 46, 30}, "直線/曲線"},
        {f.SpeedButton15, {2, 48, 46, 30}, "直線/曲線"},
        {f.SpeedButton2, {2, 82, 46, 30}, "赤"},
        {f.SpeedButton3, {2, 116, 46, 30}, "青"},
        {f.SpeedButton4, {2, 151, 46, 30}, "黄"},
        {f.SpeedButton5, {2, 185, 46, 30}, "白"},
        {f.SpeedButton6, {2, 221, 46, 30}, "黒"},
        {f.Panel2, {2, 257, 48, 30}, "今のチョーク色"},
        {f.SpeedButton9, {2, 0, 46, 30}, "透明化"},
        {f.SpeedButton8, {2, 347, 46, 36}, "グレーの透明色で消す"},
        {f.SpeedButton7, {2, 385, 46, 36}, "再表示"},
        {f.SpeedButton10, {2, 529, 46, 38}, "切り取り"},
        {f.SpeedButton11, {2, 529, 46, 36}, "選択解除"},
        {f.SpeedButton12, {2, 529, 46, 36}, "イメージクリア"},
        {f.SpeedButton13, {2, 568, 46, 36}, "キャプチャー"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.w->geometry(), r.r) << r.hint;
        EXPECT_EQ(r.w->toolTip(), QString::fromUtf8(r.hint));
        // Panel2 is in the table too but is no tool button; the cast gives null for it and the
        // button checks are skipped.
        if (auto* b = qobject_cast<QToolButton*>(r.w)) {
            EXPECT_EQ(b->autoRaise(), r.w != f.SpeedButton1) << r.hint;
            EXPECT_FALSE(b->icon().pixmap(24, 24).isNull()) << r.hint;
            // A button that takes no focus leaves the keyboard with Edit1 or the number field when
            // it is clicked.
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << r.hint;
        }
    }
    struct Field {
        vcl::SpinEdit* s;
        QRect r;
        int min, max, step, value;
    };
    for (const Field& s : {Field{f.SpinEdit3, {2, 315, 47, 26}, 1, 100, 1, 5},
                           Field{f.SpinEdit1, {2, 446, 47, 26}, 0, 10, 1, 1},
                           Field{f.SpinEdit2, {2, 497, 47, 26}, -360, 360, 5, 30}}) {
        EXPECT_EQ(s.s->geometry(), s.r);
        EXPECT_EQ(s.s->minValue(), s.min);
        EXPECT_EQ(s.s->maxValue(), s.max);
        EXPECT_EQ(s.s->increment(), s.step);
        EXPECT_EQ(s.s->value(), s.value);
        EXPECT_EQ(s.s->font().pixelSize(), 13);
    }
    EXPECT_EQ(f.Label3->text(), QString::fromUtf8("線の太さ"));
    EXPECT_EQ(f.Label3->geometry(), QRect(4, 296, 42, 13));
    EXPECT_EQ(f.Label1->text(), QString::fromUtf8("拡大倍率"));
    EXPECT_EQ(f.Label2->text(), QString::fromUtf8("回転角度"));
    EXPECT_EQ(f.Label1->font().pixelSize(), 11);
    // From x = -88 and 84 wide, the field ends at x = -4, wholly left of the window: it can hold
    // the focus without being seen.
    EXPECT_EQ(f.Edit1->geometry(), QRect(-88, 488, 84, 21));
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("Edit1"));
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(Overlay, CoversTheScreenAndEscapeDoesNotCloseIt) {
    Overlay o;
    o.freeze();
    o.whileShown([&] {
        EXPECT_EQ(o.form.geometry(), QGuiApplication::primaryScreen()->geometry());
        // Escape is sent both to the window and to Edit1, which has the focus after the show step,
        // because a key that a child does not handle is passed on to its parent.
        QTest::keyClick(&o.form, Qt::Key_Escape);
        QTest::keyClick(o.form.Edit1, Qt::Key_Escape);
        QTest::keyClick(o.form.Edit1, Qt::Key_Return);
        EXPECT_TRUE(o.form.isVisible());
        // Typing into a numeric field works as usual.
        o.form.SpinEdit3->editor()->setFocus();
        // Selecting the text first makes the typed 12 replace the starting 5; added to it, the
        // digits would give a number beyond the field's maximum of 100.
        o.form.SpinEdit3->editor()->selectAll();
        QTest::keyClicks(o.form.SpinEdit3->editor(), "12");
        EXPECT_EQ(o.form.SpinEdit3->value(), 12);
    });
}

TEST(Overlay, ClosingEmptiesTheCutOutAndHides) {
    Overlay o;
    o.freeze();
    o.whileShown([&] {
        o.form.Image3->setPicture(imaging::Raster(8, 8));
        o.form.Image3->show();
    });
    // By now whileShown() has closed the form and the modal loop has returned. The form itself
    // lives as long as the fixture, so its cut-out layer can still be read, and the 8 x 8 picture
    // put there must be gone.
    EXPECT_FALSE(o.form.isVisible());
    EXPECT_TRUE(o.form.Image3->picture().empty());
}

}  // namespace
