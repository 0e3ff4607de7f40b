// Undo and redo on the overlay: every kind of step undone gives back the layers
// as they were before it, bit for bit, and redone as they were after it; the keys
// from the fields and the window; nothing while a stroke or a drag is under way;
// a new step drops what was undone; each drawing starts empty; the bound.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>

#include "overlay/history.h"
#include "overlay_fixture.h"
#include "support/raster_assertions.h"

namespace {

using overlay_testing::Overlay;
using testing_support::samePixels;

// Everything a step may change, and the tool flags it must not.
struct Picture {
    imaging::Raster layer, snapshot, cutOut;
    QRect cutOutPlace;
    bool cutOutShown, RFLG2;
    std::array<bool, 3> buttons;  // 10, 11, 12 visible

    explicit Picture(const overlay::TForm25& f)
        : layer(f.Image1->picture()),
          snapshot(f.Image2->picture()),
          cutOut(f.Image3->picture()),
          cutOutPlace(f.Image3->pixelGeometry()),
          cutOutShown(!f.Image3->isHidden()),
          RFLG2(f.RFLG2),
          buttons{!f.SpeedButton10->isHidden(), !f.SpeedButton11->isHidden(),
                  !f.SpeedButton12->isHidden()} {}
};

::testing::AssertionResult same(const Picture& a, const Picture& b) {
    if (auto r = samePixels(a.layer, b.layer); !r) return r << " (drawing layer)";
    if (auto r = samePixels(a.snapshot, b.snapshot); !r) return r << " (frozen picture)";
    if (!(a.cutOut.empty() && b.cutOut.empty()))
        if (auto r = samePixels(a.cutOut, b.cutOut); !r) return r << " (cut-out)";
    if (a.cutOutPlace != b.cutOutPlace || a.cutOutShown != b.cutOutShown || a.RFLG2 != b.RFLG2 ||
        a.buttons != b.buttons)
        return ::testing::AssertionFailure() << "the cut-out's place, visibility or buttons";
    return ::testing::AssertionSuccess();
}

// Cut mode, a drag and its release: a cut-out, then placed with a press.
void cutAndPlace(Overlay& o, QPoint from, QPoint to, QPoint place) {
    o.form.SpeedButton10Click();
    o.press(from);
    o.move(to);
    o.release(to);
    o.press(place);
    o.release(place);
}

// The pixels where two layers differ, as a region (row by row).
QRegion changedPixels(const imaging::Raster& a, const imaging::Raster& b) {
    QRegion r;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) r += QRect(x, y, 1, 1);
    return r;
}

long long area(const QRegion& r) {
    long long a = 0;
    for (const QRect& part : r) a += static_cast<long long>(part.width()) * part.height();
    return a;
}

enum class Key { Undo, Redo, RedoShift };

void key(QWidget* to, Key k) {
    if (k == Key::Undo) QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier);
    if (k == Key::Redo) QTest::keyClick(to, Qt::Key_Y, Qt::ControlModifier);
    if (k == Key::RedoShift)
        QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

TEST(History, EachKindOfStepUndoneAndRedoneBitForBit) {
    const struct {
        const char* name;
        std::function<void(Overlay&)> before;  // not a step of its own
        std::function<void(Overlay&)> step;
    } cases[] = {
        {"freehand stroke", [](Overlay&) {},
         [](Overlay& o) {
             o.drag({{100, 100}, {180, 130}, {260, 90}, {300, 300}});
         }},
        {"straight line", [](Overlay& o) { o.form.SpeedButton14Click(); },
         [](Overlay& o) {
             o.press({120, 400});
             o.move({300, 200});
             o.release({500, 150});
         }},
        {"eraser stroke",
         [](Overlay& o) {
             o.drag({{100, 200}, {400, 220}});
             o.form.SpeedButton8Click();
         },
         [](Overlay& o) {
             o.drag({{150, 150}, {250, 260}});
         }},
        // 100 px wide from the dead strip's edge: the stroke covers the bottom-left
        // pixel, the see-through key.
        {"stroke over the see-through key", [](Overlay& o) { o.form.SpinEdit3->setValue(100); },
         [](Overlay& o) {
             const int h = o.layer().height();
             o.drag({{o.form.panelDeviceWidth(), h - 3}, {o.form.panelDeviceWidth() + 40, h - 3}});
         }},
        {"再表示",
         [](Overlay& o) {
             o.drag({{100, 100}, {500, 400}});
             o.form.SpeedButton8Click();
             o.drag({{300, 100}, {300, 400}});
         },
         [](Overlay& o) { o.form.SpeedButton7Click(); }},
        {"stamp",
         [](Overlay& o) {
             o.drag({{100, 100}, {140, 100}});
             cutAndPlace(o, {90, 90}, {150, 120}, {400, 300});
             o.drag({{380, 280}, {470, 350}});                 // a stroke while the cut-out floats
             testing_support::paintPattern(o.fake.screen, 5);  // the grab differs
         },
         [](Overlay& o) { o.form.SpeedButton4Click(); }},
    };
    for (const auto& c : cases) {
        for (const Key redoKey : {Key::Redo, Key::RedoShift}) {
            Overlay o;
            o.drawing([&] {
                overlay::TForm25& f = o.form;
                c.before(o);
                const std::size_t stepsBefore = f.history().undoCount();
                const Picture before(f);
                c.step(o);
                const Picture after(f);
                ASSERT_FALSE(same(before, after)) << c.name << ": the step changed nothing";
                EXPECT_EQ(f.history().undoCount(), stepsBefore + 1) << c.name;

                key(f.Edit1, Key::Undo);
                EXPECT_TRUE(same(Picture(f), before)) << c.name;
                key(f.Edit1, redoKey);
                EXPECT_TRUE(same(Picture(f), after)) << c.name;
                // Again, from the window itself.
                key(&f, Key::Undo);
                EXPECT_TRUE(same(Picture(f), before)) << c.name;
                key(&f, redoKey);
                EXPECT_TRUE(same(Picture(f), after)) << c.name;
                EXPECT_TRUE(o.fake.errors.empty());
            });
        }
    }
}

TEST(History, StepsUndoInTurnAndANewStepDropsTheRedo) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        std::vector<imaging::Raster> states{o.layer()};
        for (int i = 0; i < 4; ++i) {
            o.drag({{100 + 40 * i, 100}, {120 + 40 * i, 500}});
            states.push_back(o.layer());
        }
        for (int i = 3; i >= 1; --i) {
            f.undo();
            EXPECT_TRUE(samePixels(o.layer(), states[static_cast<std::size_t>(i)])) << i;
        }
        EXPECT_EQ(f.history().redoCount(), 3u);
        f.redo();
        EXPECT_TRUE(samePixels(o.layer(), states[2]));
        // A new stroke: the two steps still undone cannot come back.
        o.drag({{600, 100}, {700, 200}});
        const imaging::Raster last = o.layer();
        EXPECT_FALSE(f.history().canRedo());
        f.redo();
        EXPECT_TRUE(samePixels(o.layer(), last));
        f.undo();
        EXPECT_TRUE(samePixels(o.layer(), states[2]));
        f.undo();
        f.undo();
        f.undo();  // past the first step: nothing more
        EXPECT_TRUE(samePixels(o.layer(), states[0]));
        EXPECT_FALSE(f.history().canUndo());
    });
}

// Keys in the number fields undo the drawing, not the field's typing.
TEST(History, CtrlZInANumberFieldUndoesTheDrawing) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        const imaging::Raster frozen = o.layer();
        QLineEdit* field = f.SpinEdit3->editor();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("9"));
        o.drag({{100, 100}, {300, 300}});
        const imaging::Raster drawn = o.layer();
        key(field, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), frozen));
        EXPECT_EQ(field->text(), QStringLiteral("9"));
        key(field, Key::Redo);
        EXPECT_TRUE(samePixels(o.layer(), drawn));
        EXPECT_EQ(field->text(), QStringLiteral("9"));
    });
}

// In the middle of a stroke, a selection or a drag the keys do nothing, the flags
// stay; once it ends they work again.
TEST(History, KeysInTheMiddleOfAStrokeOrADragDoNothing) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        const imaging::Raster frozen = o.layer();
        o.drag({{100, 100}, {200, 100}});
        const imaging::Raster first = o.layer();

        // A freehand stroke under way.
        o.press({100, 300});
        o.move({200, 320});
        const imaging::Raster midStroke = o.layer();
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), midStroke));
        o.move({300, 340});
        o.release({300, 340});
        f.undo();
        EXPECT_TRUE(samePixels(o.layer(), first)) << "the whole stroke is one step";

        // A straight line pressed but not released.
        f.SpeedButton14Click();
        o.press({400, 400});
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), first));
        o.release({500, 450});
        f.SpeedButton14Click();
        f.undo();
        EXPECT_TRUE(samePixels(o.layer(), first));

        // A selection being dragged out in cut mode.
        f.SpeedButton10Click();
        o.press({150, 150});
        o.move({250, 250});
        const imaging::Raster band = o.layer();
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), band));
        EXPECT_TRUE(f.FDrag);
        EXPECT_TRUE(f.RFLG);
        o.release({250, 250});
        EXPECT_TRUE(f.RFLG2);

        // The cut-out being dragged.
        o.press({500, 500});
        o.release({500, 500});
        Overlay::send(f.Image3, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), first));
        EXPECT_TRUE(f.XYFLG);
        Overlay::send(f.Image3, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), frozen));
        EXPECT_TRUE(f.RFLG2) << "the cut-out's own steps are not in the history";
    });
}

// A stamp's undo brings the cut-out back, which cut mode cannot have beside it:
// while cut mode is armed the stamp stays; a stroke before it is undone as usual.
TEST(History, AStampWaitsWhileCutModeIsArmed) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        cutAndPlace(o, {90, 90}, {150, 120}, {400, 300});
        const Picture before(f);
        testing_support::paintPattern(o.fake.screen, 3);
        f.SpeedButton2Click();  // stamps
        o.drag({{500, 500}, {600, 520}});
        const Picture stamped(f);
        o.drag({{500, 600}, {600, 620}});
        f.SpeedButton10Click();  // cut mode
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), stamped.layer)) << "the stroke after the stamp";
        key(f.Edit1, Key::Undo);
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.snapshot(), stamped.snapshot)) << "the stamp stays";
        EXPECT_TRUE(f.RFLG);
        EXPECT_FALSE(f.RFLG2);
        f.SpeedButton11Click();  // cut mode off
        key(f.Edit1, Key::Undo);
        EXPECT_TRUE(same(Picture(f), before));
        EXPECT_FALSE(f.RFLG);
    });
}

// A palette button after a stroke sets the see-through colour anew without a step
// of its own: undoing the stroke takes back the stroke's pixels only, and the
// colour the button made stays, also where the stroke's tiles hold the corner
// that keeps it (a wide stroke near the bottom-left corner).
TEST(History, AColourSetAfterAStrokeStaysWhenTheStrokeIsUndone) {
    const struct {
        const char* name;
        std::function<void(overlay::TForm25&)> before, after;
    } cases[] = {
        {"透明化", [](overlay::TForm25&) {}, [](overlay::TForm25& f) { f.SpeedButton9Click(); }},
        {"a colour button after 透明化", [](overlay::TForm25& f) { f.SpeedButton9Click(); },
         [](overlay::TForm25& f) { f.SpeedButton4Click(); }},
        {"the eraser after 透明化", [](overlay::TForm25& f) { f.SpeedButton9Click(); },
         [](overlay::TForm25& f) { f.SpeedButton8Click(); }},
    };
    for (const auto& c : cases) {
        Overlay o;
        o.drawing([&] {
            overlay::TForm25& f = o.form;
            c.before(f);
            f.SpinEdit3->setValue(60);
            const int h = o.layer().height();
            const int x = f.panelDeviceWidth() + 5;
            const imaging::Raster beforeStroke = o.layer();
            o.drag({{x, h - 30}, {x + 40, h - 30}});
            const imaging::Raster afterStroke = o.layer();
            ASSERT_EQ(afterStroke.pixel(0, h - 1), beforeStroke.pixel(0, h - 1))
                << c.name << ": the stroke leaves the corner's pixel";
            c.after(f);
            const imaging::Raster afterButton = o.layer();
            ASSERT_FALSE(afterButton.pixel(0, h - 1) == beforeStroke.pixel(0, h - 1))
                << c.name << ": the button changes the see-through colour";

            // The stroke's pixels as before it, everything else as the button left it.
            imaging::Raster want = afterButton;
            for (int y = 0; y < h; ++y)
                for (int px = 0; px < want.width(); ++px)
                    if (!(afterStroke.pixel(px, y) == beforeStroke.pixel(px, y)))
                        want.setPixel(px, y, beforeStroke.pixel(px, y));
            key(f.Edit1, Key::Undo);
            EXPECT_TRUE(samePixels(o.layer(), want)) << c.name;
            key(f.Edit1, Key::Redo);
            EXPECT_TRUE(samePixels(o.layer(), afterButton)) << c.name;
        });
    }
}

TEST(History, EachDrawingStartsEmpty) {
    Overlay o;
    o.drawing([&] {
        o.drag({{100, 100}, {200, 200}});
        EXPECT_TRUE(o.form.history().canUndo());
        o.form.SpeedButton1Click();  // 戻る
    });
    EXPECT_FALSE(o.form.history().canUndo());
    EXPECT_EQ(o.form.history().bytes(), 0u);
    o.drawing([&] {
        const imaging::Raster frozen = o.layer();
        EXPECT_FALSE(o.form.history().canUndo());
        key(o.form.Edit1, Key::Undo);
        EXPECT_TRUE(samePixels(o.layer(), frozen));
    });
}

// A stroke's step keeps the tiles it reached, not a screen, and its undo paints
// every pixel the stroke changed but no more than its tiles within its rectangle:
// along a slanting stroke, much less than the rectangle.
TEST(History, AStrokeKeepsItsTilesAndRepaintsOnlyThem) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        const imaging::Raster before = o.layer();
        o.drag({{200, 200}, {260, 210}});
        const QRect stroke = overlay_testing::changedBox(before, o.layer());
        const std::size_t kept = f.history().bytes();
        EXPECT_GT(kept, 0u);
        EXPECT_LE(kept, 2u * 3 * overlay::kTileSide * overlay::kTileSide * 3) << "a few tiles";

        const imaging::Raster beforeSlant = o.layer();
        o.move({300, 100}, Qt::NoButton);  // moves of a few pixels, as a hand's are
        o.press({300, 100});
        for (int i = 1; i <= 80; ++i) o.move({300 + 3 * i, 100 + 4 * i});
        o.release({540, 420});
        const QRegion slant = changedPixels(beforeSlant, o.layer());
        const QRect slantBox = slant.boundingRect();
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) {  // undo, then redo
            overlay_testing::PaintLog log(f.Image1);
            if (i == 0) f.undo();
            if (i == 1) f.redo();
            QCoreApplication::processEvents();
            EXPECT_TRUE((slant - log.painted).isEmpty()) << i << ": a changed pixel not shown";
            EXPECT_TRUE((log.painted - slantBox.adjusted(-3, -3, 3, 3)).isEmpty()) << i;
            EXPECT_LT(area(log.painted), area(QRegion(slantBox)) / 2) << i;
        }
        f.undo();
        for (int i = 0; i < 2; ++i) {  // the short stroke, its rectangle at most
            overlay_testing::PaintLog log(f.Image1);
            if (i == 0) f.undo();
            if (i == 1) f.redo();
            QCoreApplication::processEvents();
            const QRect painted = log.painted.boundingRect();
            EXPECT_TRUE(painted.contains(stroke)) << i;
            EXPECT_TRUE(stroke.adjusted(-3, -3, 3, 3).contains(painted)) << i;
        }
    });
}

TEST(History, AtMostSixtyFourStepsTheOldestDroppedFirst) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        std::vector<imaging::Raster> states{o.layer()};
        const int n = overlay::History::kMaxSteps + 6;
        for (int i = 0; i < n; ++i) {
            o.drag({{100 + 10 * i, 100}, {100 + 10 * i, 140}});
            states.push_back(o.layer());
        }
        EXPECT_EQ(f.history().undoCount(), static_cast<std::size_t>(overlay::History::kMaxSteps));
        while (f.history().canUndo()) f.undo();
        EXPECT_TRUE(samePixels(o.layer(), states[6])) << "the six oldest steps stay drawn";
    });
}

// The byte budget, on the history alone: steps of known sizes.
TEST(History, TheByteBudgetDropsTheOldestButKeepsTheNewest) {
    auto stepOf = [](int side) {
        overlay::Step s;
        s.tiles.push_back({QRect(0, 0, side, side), imaging::Raster(side, side), {}});
        return s;
    };
    const std::size_t tile = imaging::Raster(32, 32).byteCount();
    const struct {
        std::size_t budget;
        std::vector<int> sides;
        std::size_t kept;
    } cases[] = {
        {10 * tile, {32, 32, 32}, 3},
        {2 * tile, {32, 32, 32}, 2},
        {tile, {32, 32, 32}, 1},
        {tile, {32, 64}, 1},  // the newest stays even when larger than the budget
        {0, {32}, 1},
    };
    for (const auto& c : cases) {
        overlay::History h;
        h.setByteBudget(c.budget);
        for (int side : c.sides) h.record(stepOf(side));
        EXPECT_EQ(h.undoCount(), c.kept) << c.budget;
        EXPECT_LE(h.bytes(), std::max(c.budget, stepOf(c.sides.back()).bytes()));
        EXPECT_EQ(h.nextUndo().tiles[0].rect.width(), c.sides.back()) << "the newest";
    }
}

}  // namespace

namespace {

// A layer whose every pixel differs from its neighbours, so that a pixel put back in
// the wrong place shows.
imaging::Raster patterned(int w, int h, int seed) {
    imaging::Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y,
                       {static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y * 3),
                        static_cast<std::uint8_t>((x * y + seed) % 251)});
    return r;
}

// A stroke's tiles are cut down to what its segments reached: each keeps the part of
// its grid square that the reaches cover (their bounding rectangle there), with the
// pixels from before the stroke, and undoing puts exactly those back. A tile added
// whole (as 再表示's are) stays whole.
TEST(History, AStrokesTilesKeepOnlyThePartsItsSegmentsReached) {
    const struct {
        const char* name;
        std::vector<QRect> reaches;
        std::vector<QRect> tiles;  // what the step keeps, in order
    } cases[] = {
        {"inside one tile", {{40, 40, 10, 6}, {45, 42, 10, 6}}, {{40, 40, 15, 8}}},
        {"across a tile's edge", {{58, 10, 12, 4}}, {{58, 10, 6, 4}, {64, 10, 6, 4}}},
        {"over a corner of four",
         {{60, 60, 8, 8}},
         {{60, 60, 4, 4}, {64, 60, 4, 4}, {60, 64, 4, 4}, {64, 64, 4, 4}}},
        {"a whole tile", {{32, 32, 32, 32}}, {{32, 32, 32, 32}}},
        {"cut at the layer's edge", {{150, 90, 20, 20}}, {{150, 90, 10, 6}}},
    };
    for (const auto& c : cases) {
        imaging::Raster layer = patterned(160, 96, 1);
        const imaging::Raster before = layer;
        const imaging::Raster stroke = patterned(160, 96, 77);
        overlay::StrokeRecorder recorder;
        for (const QRect& reach : c.reaches) {
            recorder.save(layer, reach);
            // The segment draws within its reach.
            const QRect r = reach & QRect(0, 0, 160, 96);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    layer.setPixel(x, y, stroke.pixel(x, y));
        }
        const imaging::Raster after = layer;
        overlay::Step step = recorder.finish();
        ASSERT_EQ(step.tiles.size(), c.tiles.size()) << c.name;
        for (std::size_t i = 0; i < c.tiles.size(); ++i)
            EXPECT_EQ(step.tiles[i].rect, c.tiles[i]) << c.name << ", tile " << i;
        overlay::swapTiles(layer, step.tiles);
        EXPECT_TRUE(samePixels(layer, before)) << c.name << ": undone";
        overlay::swapTiles(layer, step.tiles);
        EXPECT_TRUE(samePixels(layer, after)) << c.name << ": redone";
    }

    imaging::Raster layer = patterned(160, 96, 1);
    overlay::StrokeRecorder recorder;
    recorder.start(layer);
    recorder.add({QRect(0, 0, 32, 32), imaging::Raster(32, 32), {}});
    recorder.save(layer, QRect(4, 4, 2, 2));  // the tile is saved already, whole
    const overlay::Step step = recorder.finish();
    ASSERT_EQ(step.tiles.size(), 1u);
    EXPECT_EQ(step.tiles[0].rect, QRect(0, 0, 32, 32));
}

// The region undo paints: every tile in it, within the clip, in few rectangles (tiles
// of a grid row less than a tile apart become one).
TEST(History, TheTilesRegionHoldsEveryTileInFewRectangles) {
    const struct {
        const char* name;
        std::vector<QRect> tiles;
        QRect clip;
        int rectangles;
    } cases[] = {
        {"neighbours in a row", {{0, 0, 32, 32}, {32, 0, 32, 32}, {64, 0, 32, 32}}, {}, 1},
        {"cut-down parts in a row", {{40, 40, 15, 8}, {64, 36, 20, 20}, {100, 50, 4, 4}}, {}, 1},
        {"a tile apart", {{0, 0, 32, 32}, {64, 0, 32, 32}}, {}, 1},
        {"further apart", {{0, 0, 32, 32}, {97, 0, 31, 32}}, {}, 2},
        {"two rows", {{0, 0, 32, 32}, {0, 32, 32, 32}, {32, 32, 32, 32}}, {}, 2},
        {"out of order", {{64, 32, 32, 32}, {0, 0, 32, 32}, {32, 32, 32, 32}}, {}, 2},
        {"clipped", {{0, 0, 32, 32}, {32, 0, 32, 32}}, {10, 5, 40, 10}, 1},
        {"clipped away", {{0, 0, 32, 32}, {200, 0, 32, 32}}, {0, 0, 32, 32}, 1},
    };
    for (const auto& c : cases) {
        std::vector<overlay::Tile> tiles;
        for (const QRect& r : c.tiles)
            tiles.push_back({r, imaging::Raster(r.width(), r.height()), {}});
        const QRegion region = overlay::tileRegion(tiles, c.clip);
        EXPECT_EQ(region.rectCount(), c.rectangles) << c.name;
        for (const QRect& t : c.tiles) {
            const QRect wanted = c.clip.isEmpty() ? t : t & c.clip;
            EXPECT_TRUE((QRegion(wanted) - region).isEmpty()) << c.name << ": " << t.x();
        }
        if (!c.clip.isEmpty()) {
            EXPECT_TRUE((region - QRegion(c.clip)).isEmpty()) << c.name;
        }
    }
}

}  // namespace
