// Chalk strokes through the drawing layer's pointer handlers, driven with real
// pointer events: freehand and straight lines, the dead strip beside the panel,
// the buttons held, the pen width, and what gets repainted.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>
#include <climits>

#include "overlay_fixture.h"
#include "support/raster_assertions.h"

namespace {

using imaging::toPixel;
using overlay_testing::changedBox;
using overlay_testing::Overlay;

const imaging::TRGBStr kRed = toPixel(imaging::clRed);

// Rows of the layer's column x that hold the chalk colour.
int coloredRows(const imaging::Raster& r, int x, imaging::TRGBStr c) {
    int n = 0;
    for (int y = 0; y < r.height(); ++y) n += r.pixel(x, y) == c ? 1 : 0;
    return n;
}

TEST(Strokes, FreehandDrawsFromTheLastMoveWhileTheLeftButtonIsHeld) {
    Overlay o;
    o.drawing([&] {
        const imaging::Raster frozen = o.layer();
        // A click without a move draws nothing.
        o.press({300, 300});
        o.release({300, 300});
        EXPECT_TRUE(changedBox(o.layer(), frozen).isEmpty());
        // Moves with no button carry the point along and draw nothing; the stroke
        // then starts at the last of them, not at the press.
        o.move({100, 100}, Qt::NoButton);
        o.move({120, 100}, Qt::NoButton);
        EXPECT_TRUE(changedBox(o.layer(), frozen).isEmpty());
        o.fake.leftButton = true;  // the state now must not matter, only the event's
        o.press({400, 400});
        o.move({220, 100});
        o.release({220, 100});
        const QRect box = changedBox(o.layer(), frozen);
        EXPECT_TRUE(QRect(QPoint(117, 97), QPoint(223, 103)).contains(box)) << "round ends";
        EXPECT_TRUE(box.contains(QRect(QPoint(119, 99), QPoint(221, 101))));
        EXPECT_EQ(coloredRows(o.layer(), 170, kRed), 5) << "5 px wide";
        // Every changed pixel has exactly the pen's colour.
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                if (!(o.layer().pixel(x, y) == frozen.pixel(x, y))) {
                    ASSERT_EQ(o.layer().pixel(x, y), kRed) << x << "," << y;
                }
            }
        }
    });
}

TEST(Strokes, OnlyTheLeftButtonDrawsFreehand) {
    Overlay o;
    o.drawing([&] {
        const imaging::Raster frozen = o.layer();
        for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
            o.press({200, 200}, b);
            o.move({260, 230}, b);
            o.move({300, 260}, b);
            o.release({300, 260}, b);
        }
        EXPECT_TRUE(changedBox(o.layer(), frozen).isEmpty());
        o.fake.leftButton = true;
        o.move({340, 260}, Qt::NoButton);
        EXPECT_TRUE(changedBox(o.layer(), frozen).isEmpty()) << "the event says no button";
    });
}

// The 50 pixels of the layer beside the panel take no input: a drag through them
// draws nothing there, and the first move past them draws one straight segment
// from the last point before them.
TEST(Strokes, TheDeadStripIgnoresPressesMovesAndReleases) {
    Overlay o;
    o.drawing([&] {
        const imaging::Raster frozen = o.layer();
        o.move({100, 100}, Qt::NoButton);
        o.press({100, 100});
        o.move({80, 100});
        o.move({30, 150});
        o.move({10, 200});
        o.move({40, 300});
        const imaging::Raster before = o.layer();
        o.move({90, 300});
        const QRect box = changedBox(o.layer(), before);
        EXPECT_LE(box.top(), 103) << "from the last point before the strip";
        EXPECT_TRUE(box.contains(90, 300));
        EXPECT_EQ(o.layer().pixel(85, 200), kRed) << "one straight segment";
        for (int y = 0; y < o.layer().height(); ++y)
            for (int x = 0; x < 45; ++x)
                ASSERT_EQ(o.layer().pixel(x, y), frozen.pixel(x, y)) << x << "," << y;
        o.release({90, 300});
        EXPECT_EQ(o.form.preX, 90);
        // A press in the strip changes nothing, not even the cursor.
        o.form.Image1->setCursor(Qt::CrossCursor);
        o.press({49, 10});
        EXPECT_EQ(o.form.Image1->cursor().shape(), Qt::CrossCursor);
        o.press({50, 10});
        EXPECT_EQ(o.form.Image1->cursor().shape(), Qt::ArrowCursor);
    });
}

TEST(Strokes, StraightLineDrawsOneSegmentAtTheRelease) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpeedButton14Click();
        ASSERT_TRUE(f.PREFLG);
        EXPECT_FALSE(f.SpeedButton14->isHidden());
        EXPECT_TRUE(f.SpeedButton15->isHidden());
        const int h = o.layer().height();

        // The first release after the show step draws from where the marker left
        // the pen, (6, h), even though the press stored its own point.
        imaging::Raster before = o.layer();
        o.press({300, 200});
        o.release({300, 200});
        EXPECT_EQ(o.layer().pixel(153, (200 + h) / 2), kRed);
        // Pressed and released at one place again: a dot.
        before = o.layer();
        o.press({300, 200});
        o.release({300, 200});
        EXPECT_TRUE(changedBox(o.layer(), before).isEmpty()) << "the dot is there already";
        before = o.layer();
        o.press({500, 100});
        o.move({500, 100});
        o.release({500, 100});
        const QRect dot = changedBox(o.layer(), before);
        EXPECT_TRUE(dot.contains(500, 100));
        EXPECT_TRUE(QRect(497, 97, 7, 7).contains(dot)) << "a dot of the pen's width";

        // Press P, moves, release Q: nothing while held, one segment at the end.
        before = o.layer();
        o.press({400, 400});
        o.move({450, 450});
        o.move({600, 500});
        EXPECT_TRUE(changedBox(o.layer(), before).isEmpty());
        o.release({500, 400});
        QRect seg = changedBox(o.layer(), before);
        EXPECT_TRUE(QRect(QPoint(397, 397), QPoint(503, 403)).contains(seg));
        EXPECT_TRUE(seg.contains(QRect(QPoint(400, 399), QPoint(500, 401))));

        // The right and middle buttons draw too, with the pen as last set: from
        // where the last release left it.
        o.form.SpinEdit3->setValue(9);  // no move with the left button: not taken up
        for (auto [b, x] : {std::pair{Qt::RightButton, 600}, std::pair{Qt::MiddleButton, 700}}) {
            before = o.layer();
            o.press({x, 600}, b);
            o.release({x, 400}, b);
            seg = changedBox(o.layer(), before);
            EXPECT_TRUE(seg.contains(x - 100, 400)) << x;
            EXPECT_TRUE(seg.contains(x, 400)) << x;
            EXPECT_EQ(coloredRows(o.layer(), x - 50, kRed), 5) << x;
        }
        // A release in the dead strip draws nothing; the next press starts anew.
        before = o.layer();
        o.press({400, 700});
        o.release({20, 700});
        EXPECT_TRUE(changedBox(o.layer(), before).isEmpty());
        o.press({400, 720});
        o.release({450, 720});
        seg = changedBox(o.layer(), before);
        EXPECT_EQ(o.layer().pixel(575, 560), kRed) << "from the last segment's end";
        EXPECT_TRUE(seg.contains(450, 720));
    });
    // The mode lasts into the next showing, shown by the visible button.
    o.drawing([&] {
        EXPECT_TRUE(o.form.PREFLG);
        EXPECT_FALSE(o.form.SpeedButton14->isHidden());
        o.form.SpeedButton14Click();
        EXPECT_FALSE(o.form.PREFLG);
        EXPECT_TRUE(o.form.SpeedButton14->isHidden());
        EXPECT_FALSE(o.form.SpeedButton15->isHidden());
    });
}

// The pen is the thickness field times KESU; the field reads its text as the
// integer it holds (1 where it holds none), typed values as typed until the focus
// leaves; widths below 1 draw 1 wide, huge ones cover the picture without overflow.
TEST(Strokes, PenWidthIsTheFieldTimesKesu) {
    struct Case {
        const char* text;
        bool eraser;
        int width;  // the pen's width
        int drawn;  // rows coloured across a horizontal stroke
    };
    const Case cases[] = {
        {"5", false, 5, 5},       {"5", true, 20, 20},  {"12", false, 12, 12},
        {"150", false, 150, 150}, {"abc", false, 1, 1}, {"", true, 4, 4},
        {"-5", false, -5, 1},     {"0", true, 0, 1},    {"2147483647", true, INT_MAX, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Overlay o;
        o.drawing([&] {
            overlay::TForm25& f = o.form;
            if (c.eraser) f.SpeedButton8Click();
            f.SpinEdit3->setText(QString::fromUtf8(c.text));
            const imaging::TRGBStr colour = toPixel(c.eraser ? imaging::clSilver : imaging::clRed);
            o.drag({{300, 400}, {400, 400}});
            EXPECT_EQ(f.Image1->canvas().penWidth(), c.width);
            if (c.drawn > 0) {
                EXPECT_EQ(coloredRows(o.layer(), 350, colour), c.drawn);
            } else {
                EXPECT_EQ(coloredRows(o.layer(), 0, colour), o.layer().height())
                    << "the whole picture";
            }
        });
    }
}

// A segment repaints its bounding box and the pen's half width, never the screen.
TEST(Strokes, ASegmentRepaintsOnlyWhatItTouched) {
    Overlay o;
    o.drawing([&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.form));
        QCoreApplication::processEvents();
        overlay_testing::PaintLog log(o.form.Image1);
        o.drag({{300, 300}, {340, 320}});
        QCoreApplication::processEvents();
        const QRect bound = log.painted.boundingRect();
        EXPECT_FALSE(bound.isEmpty());
        EXPECT_TRUE(QRect(QPoint(300 - 5, 300 - 5), QPoint(340 + 5, 320 + 5)).contains(bound))
            << bound.x() << "," << bound.y() << " " << bound.width() << "x" << bound.height();
    });
}

// A stroke over the bottom-left pixel makes its colour the see-through colour:
// every stroke of that colour stops showing.
TEST(Strokes, AStrokeOverTheCornerMakesItsColourSeeThrough) {
    Overlay o;
    o.drawing([&] {
        const int h = o.layer().height();
        o.drag({{300, 100}, {400, 100}});
        EXPECT_EQ(o.form.Image1->transparentColor(), toPixel(imaging::clSilver));
        EXPECT_EQ(o.shot().pixel(50 + 350, 100), overlay_testing::rgbOf(kRed));
        // The first column past the dead strip is 50: a pen 110 wide reaches x = 0.
        o.form.SpinEdit3->setText(QStringLiteral("110"));
        o.drag({{51, h - 1}, {52, h - 1}});
        EXPECT_EQ(o.form.Image1->transparentColor(), toPixel(imaging::clRed));
        EXPECT_EQ(o.shot().pixel(50 + 350, 100),
                  overlay_testing::rgbOf(o.fake.screen.pixel(350, 100)));
    });
}

}  // namespace
