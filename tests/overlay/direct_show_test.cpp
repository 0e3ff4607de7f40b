// Chalk and rubber bands are shown straight away, without a paint event, where
// that shows exactly what a paint would. Whatever way a change takes, what the
// display holds must be what the overlay renders. Runs on Qt's offscreen platform
// and on a virtual X display, with and without shared memory (where the direct way
// must step aside: SCREENCHALK_EXPECT_DIRECT=0).
#include <QPixmap>
#include <QTest>
#include <cstdlib>

#include "overlay_fixture.h"

namespace {

using overlay_testing::Overlay;
using overlay_testing::PaintLog;

bool directExpected() {
    const char* v = std::getenv("SCREENCHALK_EXPECT_DIRECT");
    return v == nullptr || std::string(v) != "0";
}

// What the display holds of the overlay, and what the overlay renders, right of
// the tool panel (whose spin boxes may blink a caret between the two).
void expectDisplayShowsTheRender(Overlay& o, const char* step) {
    QCoreApplication::processEvents();
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(o.form.winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage rendered = o.shot();
    ASSERT_EQ(shown.size(), rendered.size()) << step;
    int wrong = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 50; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != rendered.pixel(x, y)) {
                if (wrong++ == 0) first = QPoint(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << step << ": first at " << first.x() << "," << first.y();
}

// Cut mode: a rubber band from (200, 400) that grows and shrinks, the cut, and the
// cut-out placed at (420, 280) over the chalk.
void cutOutOver(Overlay& o) {
    o.form.SpeedButton10Click();
    o.press({200, 400});
    o.move({320, 480});
    o.move({260, 450});
    expectDisplayShowsTheRender(o, "a rubber band");
    o.release({260, 450});
    o.press({420, 280});
    o.release({420, 280});
    ASSERT_TRUE(o.form.Image3->isVisible());
    expectDisplayShowsTheRender(o, "the cut-out placed");
}

TEST(DirectShow, WhatTheDisplayHoldsIsWhatTheOverlayRenders) {
    Overlay o;
    o.drawing([&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.form));
        QCoreApplication::processEvents();
        overlay::TForm25& f = o.form;
        {
            PaintLog log(f.Image1);
            o.drag({{300, 300}, {320, 310}, {345, 330}, {380, 320}});  // red, freehand
            f.SpeedButton8Click();                                     // the eraser, wide
            o.drag({{330, 260}, {335, 360}});
            QCoreApplication::processEvents();
            if (directExpected()) {
                EXPECT_FALSE(log.shownDirectly.isEmpty());
                EXPECT_TRUE((log.painted - log.shownDirectly).isEmpty())
                    << "no paint event for a change shown directly";
            } else {
                EXPECT_TRUE(log.shownDirectly.isEmpty());
            }
        }
        expectDisplayShowsTheRender(o, "freehand and eraser");

        // A long slanting stroke undone and redone: only its tiles are shown again,
        // in one hand-over, and the display must hold the layer as it is each time.
        f.SpeedButton2Click();
        o.drag({{420, 120}, {520, 260}, {640, 420}, {760, 560}});
        f.undo();
        expectDisplayShowsTheRender(o, "a slanting stroke undone");
        f.redo();
        expectDisplayShowsTheRender(o, "a slanting stroke redone");

        f.SpeedButton3Click();  // blue, straight lines
        f.SpeedButton14Click();
        o.press({500, 200});
        o.release({500, 200});
        o.press({700, 260});
        o.release({700, 260});
        f.SpeedButton14Click();
        expectDisplayShowsTheRender(o, "straight lines");

        // A rubber band drawn and taken back, then a cut-out placed over chalk.
        cutOutOver(o);
        {
            PaintLog log(f.Image1);
            // The placed cut-out stays where it is; a stroke runs from open ground
            // under it and out again: the covered part is painted the usual way,
            // beneath the cut-out.
            const QRect c =
                f.Image3->pixelGeometry().translated(-f.Image1->pixelGeometry().topLeft());
            o.drag({{c.left() - 60, c.center().y()},
                    {c.left() - 30, c.center().y()},
                    {c.center().x(), c.center().y()},
                    {c.right() + 40, c.center().y() + 5},
                    {c.right() + 80, c.center().y() + 5}});
            QCoreApplication::processEvents();
            EXPECT_FALSE(log.shownDirectly.intersects(c));
            if (directExpected()) {
                EXPECT_FALSE(log.shownDirectly.isEmpty()) << "the part right of the cut-out";
            }
        }
        expectDisplayShowsTheRender(o, "under the cut-out");

        // See-through red, then red chalk over the bottom-left pixel changes the
        // see-through colour: everything is painted again.
        f.SpeedButton9Click();
        o.drag({{600, 600}, {640, 620}});
        expectDisplayShowsTheRender(o, "see-through red");
        f.SpeedButton4Click();
        f.SpinEdit3->setText(QStringLiteral("60"));
        const int h = o.layer().height();
        o.drag({{51, h - 1}, {52, h - 1}});
        expectDisplayShowsTheRender(o, "a new see-through colour");
    });
}

}  // namespace
