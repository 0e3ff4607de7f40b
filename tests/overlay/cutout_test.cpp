// The cut-out: cut mode, the rubber band, the cut, the placement, the drag, the
// menu and the picture steps behind it, through real pointer events.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include "imaging/mirror.h"
#include "imaging/rotate.h"
#include "overlay_fixture.h"
#include "support/raster_assertions.h"

namespace {

using imaging::toPixel;
using overlay_testing::Overlay;
using overlay_testing::rgbOf;

// The part of a raster at r, as a raster of its own.
imaging::Raster part(const imaging::Raster& from, const QRect& r) {
    imaging::Raster out(r.width(), r.height());
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) out.setPixel(x, y, from.pixel(r.x() + x, r.y() + y));
    return out;
}

// Events on the cut-out layer, at its own coordinates.
void onCutOut(Overlay& o, QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    Overlay::send(o.form.Image3, type, at, b, held);
}

// Chooses an item of the cut-out menu once it is open (null: closes it without a
// choice), as a person would with the keyboard.
void answerMenu(Overlay& o, QAction* item) {
    QTimer::singleShot(20, [&o, item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_EQ(menu, o.form.PopupMenu1);
        if (item == nullptr) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        menu->setActiveAction(item);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

// Cut mode, a drag from `from` to `to` and the release there: the cut.
void cut(Overlay& o, QPoint from, QPoint to) {
    o.form.SpeedButton10Click();
    o.press(from);
    o.move(to);
    o.release(to);
}

// A right press on the cut-out that picks `item` in its menu.
void menuItem(Overlay& o, QAction* item) {
    answerMenu(o, item);
    onCutOut(o, QEvent::MouseButtonPress, {3, 3}, Qt::RightButton, Qt::RightButton);
}

struct State {
    bool RFLG, RFLG2, FDrag, XYFLG;
    int button;  // the visible one of 10, 11, 12
    bool cutOutShown;
    bool drawingTransparent;
    Qt::CursorShape cursor;
};

State stateOf(const overlay::TForm25& f) {
    int button = 0;
    for (auto [b, n] :
         {std::pair{f.SpeedButton10, 10}, {f.SpeedButton11, 11}, {f.SpeedButton12, 12}}) {
        if (!b->isHidden()) button = button == 0 ? n : -1;  // -1: more than one
    }
    return {f.RFLG,
            f.RFLG2,
            f.FDrag,
            f.XYFLG,
            button,
            !f.Image3->isHidden(),
            f.Image1->transparent(),
            f.Image1->cursor().shape()};
}

std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "RFLG " << s.RFLG << " RFLG2 " << s.RFLG2 << " FDrag " << s.FDrag << " XYFLG "
              << s.XYFLG << " button " << s.button << " shown " << s.cutOutShown << " transparent "
              << s.drawingTransparent << " cursor " << s.cursor;
}
bool operator==(const State& a, const State& b) {
    return a.RFLG == b.RFLG && a.RFLG2 == b.RFLG2 && a.FDrag == b.FDrag && a.XYFLG == b.XYFLG &&
           a.button == b.button && a.cutOutShown == b.cutOutShown &&
           a.drawingTransparent == b.drawingTransparent && a.cursor == b.cursor;
}

// The road through every state, one event at a time, with what each leaves.
TEST(CutOut, StateTable) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        constexpr auto Arrow = Qt::ArrowCursor, Cross = Qt::CrossCursor, Drag = Qt::DragMoveCursor;
        const State idle{false, false, false, false, 10, false, true, Arrow};
        struct Step {
            const char* event;
            std::function<void()> act;
            State after;
        };
        const std::vector<Step> road = {
            {"show", [] {}, idle},
            {"cut button",
             [&] { f.SpeedButton10Click(); },
             {true, false, false, false, 11, false, true, Cross}},
            {"deselect", [&] { f.SpeedButton11Click(); }, idle},
            {"cut button",
             [&] { f.SpeedButton10Click(); },
             {true, false, false, false, 11, false, true, Cross}},
            {"press in the dead strip",
             [&] {
                 o.press({30, 100});
             },
             {true, false, false, false, 11, false, true, Cross}},
            {"press",
             [&] {
                 o.press({100, 100});
             },
             {true, false, true, false, 11, false, false, Arrow}},
            {"move",
             [&] {
                 o.move({160, 140});
             },
             {true, false, true, false, 11, false, false, Arrow}},
            {"release in the dead strip",
             [&] {
                 o.release({20, 140});
             },
             {true, false, true, false, 11, false, false, Arrow}},
            {"deselect, selection open",
             [&] { f.SpeedButton11Click(); },
             {false, false, true, false, 10, false, false, Arrow}},
            {"cut button again",
             [&] { f.SpeedButton10Click(); },
             {true, false, true, false, 11, false, false, Cross}},
            {"move: the old selection goes on",
             [&] {
                 o.move({170, 150});
             },
             {true, false, true, false, 11, false, false, Cross}},
            {"release",
             [&] {
                 o.release({170, 150});
             },
             {false, true, false, false, 12, false, true, Drag}},
            {"press: placement",
             [&] {
                 o.press({300, 200});
             },
             {false, true, false, false, 12, true, true, Arrow}},
            {"press on the cut-out",
             [&] {
                 onCutOut(o, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
             },
             {false, true, false, true, 12, true, true, Arrow}},
            {"release on the cut-out",
             [&] {
                 onCutOut(o, QEvent::MouseButtonRelease, {9, 9}, Qt::LeftButton, Qt::NoButton);
             },
             {false, true, false, false, 12, true, true, Arrow}},
            {"menu closed without a choice",
             [&] { menuItem(o, nullptr); },
             {false, true, false, true, 12, true, true, Arrow}},
            {"image clear", [&] { f.SpeedButton12Click(); }, idle},
        };
        for (const Step& s : road) {
            s.act();
            EXPECT_EQ(stateOf(f), s.after) << "after: " << s.event;
        }
        EXPECT_TRUE(f.Image3->picture().empty());
        EXPECT_FALSE(f.Image3->transparent()) << "a cut-out shows opaque";
        // The old anchor held: the cut was (100, 100) to (170, 150).
        EXPECT_EQ(f.RBAK, (imaging::TRect{100, 100, 170, 150}));
    });
}

// The cut is the rectangle of the last move, whatever the direction of the drag;
// its right column and bottom row lie outside.
TEST(CutOut, CutsTheRectangleOfTheLastMoveFromTheDrawingLayer) {
    for (auto [from, to] : {std::pair{QPoint(100, 100), QPoint(110, 120)},
                            std::pair{QPoint(110, 120), QPoint(100, 100)}}) {
        Overlay o;
        o.drawing([&] {
            overlay::TForm25& f = o.form;
            o.drag({{90, 105}, {130, 105}});  // a red stroke across the rectangle
            const imaging::Raster drawn = o.layer();
            f.SpeedButton10Click();
            o.press(from);
            o.move({300, 300});
            o.move(to);
            o.release({400, 400});  // the release point itself is not used
            const imaging::Raster want = part(drawn, QRect(100, 100, 10, 20));
            EXPECT_TRUE(testing_support::samePixels(o.fake.clipboard, want));
            EXPECT_TRUE(testing_support::samePixels(f.Image3->picture(), want))
                << "magnification 1 keeps the pixels";
            EXPECT_EQ(f.Image3->pixelGeometry().size(), QSize(10, 20));
            EXPECT_TRUE(testing_support::samePixels(o.layer(), drawn)) << "no trace of the band";
            EXPECT_EQ(f.R, imaging::TRect{});
            EXPECT_EQ(f.KESU, 1);
            // The placement: layer coordinates taken as the overlay's, so the
            // corner lands a panel's width left of the press.
            o.press({400, 300});
            EXPECT_EQ(f.Image3->pixelGeometry().topLeft(), QPoint(400, 300));
            const QImage shot = o.shot();
            EXPECT_EQ(shot.pixel(400, 300), rgbOf(want.pixel(0, 0)));
            EXPECT_EQ(shot.pixel(409, 319), rgbOf(want.pixel(9, 19)));
            // Later presses act as strokes and leave it where it is.
            o.drag({{500, 500}, {520, 500}});
            EXPECT_EQ(f.Image3->pixelGeometry().topLeft(), QPoint(400, 300));
        });
    }
}

// A selection ended without a move cuts the previous rectangle again, from the
// layer's present pixels; with no previous rectangle it cuts nothing and cut
// mode stays armed.
TEST(CutOut, ASelectionWithoutAMove) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpeedButton10Click();
        o.press({200, 200});
        o.release({200, 200});
        EXPECT_TRUE(f.RFLG);
        EXPECT_FALSE(f.RFLG2);
        EXPECT_FALSE(f.SpeedButton11->isHidden());
        EXPECT_EQ(o.fake.count("clipboard"), 0);
        EXPECT_TRUE(o.fake.errors.empty());
        EXPECT_EQ(f.Image3->pixelGeometry(), QRect(112, 164, 105, 105)) << "size kept";
        // A line along a row has no height: nothing either.
        o.press({200, 200});
        o.move({260, 200});
        o.release({260, 200});
        EXPECT_TRUE(f.RFLG);
        EXPECT_EQ(o.fake.count("clipboard"), 0);
        // A real rectangle, then a selection with no move cuts it again.
        o.press({200, 200});
        o.move({230, 220});
        o.release({230, 220});
        f.SpeedButton12Click();
        o.drag({{190, 210}, {240, 210}});
        const imaging::Raster drawn = o.layer();
        f.SpeedButton10Click();
        o.press({600, 600});
        o.release({600, 600});
        EXPECT_TRUE(
            testing_support::samePixels(f.Image3->picture(), part(drawn, {200, 200, 30, 20})));
    });
}

// In straight-line mode the release that ends the selection draws its segment
// first: it is in the cut. Erased places are silver in a fresh cut-out.
TEST(CutOut, TheStraightSegmentAndErasedPlacesAreInTheCut) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpeedButton8Click();
        o.drag({{300, 320}, {360, 320}});  // erased: silver in the layer
        f.SpeedButton2Click();
        f.SpeedButton14Click();  // straight lines
        o.press({250, 300});
        o.release({250, 300});  // the pen now rests at (250, 300)
        f.SpeedButton10Click();
        o.press({260, 290});
        o.move({400, 350});
        o.release({400, 350});
        const imaging::Raster& c = f.Image3->picture();
        ASSERT_EQ(c.width(), 140);
        EXPECT_EQ(c.pixel(0, 10), toPixel(imaging::clRed)) << "the segment from (250, 300)";
        EXPECT_EQ(c.pixel(139, 59), toPixel(imaging::clRed)) << "to the release point";
        EXPECT_EQ(c.pixel(70, 30), toPixel(imaging::clSilver));
        o.press({500, 100});
        EXPECT_EQ(o.shot().pixel(500 + 70, 100 + 30), rgbOf(toPixel(imaging::clSilver)));
    });
}

TEST(CutOut, MagnificationScalesTheCutButNotTheClipboard) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpinEdit1->setValue(2);
        cut(o, {100, 100}, {150, 130});
        EXPECT_EQ(o.fake.clipboard.width(), 50);
        EXPECT_EQ(f.Image3->pixelGeometry().size(), QSize(100, 60));
        EXPECT_EQ(f.PPBAI, 2);
        // 拡大 and 縮小 by the field, truncating.
        f.SpinEdit1->setValue(3);
        o.press({400, 300});
        menuItem(o, f.N1);
        EXPECT_EQ(f.Image3->pixelGeometry(), QRect(400, 300, 300, 180));
        EXPECT_FALSE(f.XYFLG) << "the item ran after the press had set it";
        f.SpinEdit1->setValue(2);
        f.Image3->setPicture(imaging::Raster(105, 33));
        menuItem(o, f.N2);
        EXPECT_EQ(f.Image3->pixelGeometry(), QRect(400, 300, 52, 16));
        EXPECT_EQ(f.KESU, 1);
    });
}

// Every text in the fields is safe: unreadable ones fall back, readable ones that
// are out of reach are refused with a message and change nothing.
TEST(CutOut, TextsInTheFields) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        cut(o, {100, 100}, {120, 110});
        o.press({300, 300});
        const QRect placed = f.Image3->pixelGeometry();
        // The magnification field turns what is no integer of at least 1 into "1".
        for (const char* t : {"", "abc", "-5", "0", "1e400", "５"}) {
            f.SpinEdit1->setText(QString::fromUtf8(t));
            EXPECT_EQ(f.SpinEdit1->text(), QStringLiteral("1")) << t;
        }
        // A huge factor: a clear error, the cut-out as it was.
        f.SpinEdit1->setText(QStringLiteral("2147483647"));
        const imaging::Raster before = f.Image3->picture();
        menuItem(o, f.N1);
        ASSERT_EQ(o.fake.errors.size(), 1u);
        EXPECT_TRUE(testing_support::samePixels(f.Image3->picture(), before));
        EXPECT_EQ(f.Image3->pixelGeometry(), placed);
        // Shrinking below a pixel: the resize's own error, the cut-out as it was.
        f.SpinEdit1->setText(QStringLiteral("100"));
        menuItem(o, f.N2);
        EXPECT_EQ(o.fake.errors.size(), 2u);
        EXPECT_EQ(f.Image3->pixelGeometry(), placed);

        // The angle field: unreadable texts turn by 0 and show "30".
        for (const char* t : {"", "abc", "inf", "nan", "３０", "1,5"}) {
            f.SpinEdit2->setText(QString::fromUtf8(t));
            f.Image3->setTransparent(false);
            menuItem(o, f.N3);
            EXPECT_EQ(f.SpinEdit2->text(), QStringLiteral("30")) << t;
            EXPECT_EQ(f.PPKAKU, 0) << t;
            EXPECT_EQ(f.Image3->pixelGeometry(), placed) << t;
            EXPECT_TRUE(f.Image3->transparent()) << t;
        }
        // An angle beyond any sine: the rotation's error, the cut-out as it was.
        f.SpinEdit2->setText(QStringLiteral("1e400"));
        menuItem(o, f.N3);
        EXPECT_EQ(o.fake.errors.size(), 3u);
        EXPECT_EQ(f.Image3->pixelGeometry(), placed);
        // 左回転 turns by the field's value negated.
        imaging::Raster turned = f.Image3->picture();
        imaging::Rotate(turned, 90.0);
        f.SpinEdit2->setText(QStringLiteral("-90"));
        menuItem(o, f.N6);
        EXPECT_TRUE(testing_support::samePixels(f.Image3->picture(), turned));
        EXPECT_EQ(f.Image3->pixelGeometry(),
                  QRect(QPoint(300, 300), QSize(turned.width(), turned.height())));
        EXPECT_EQ(o.fake.errors.size(), 3u);
    });
}

// A clipboard that refuses the cut: the error is reported, nothing drawn is lost,
// cut mode stays armed with the drag cursor, and once the clipboard takes pictures
// again the next drag cuts.
TEST(CutOut, AClipboardThatRefusesTheCutLeavesCutModeArmed) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        o.drag({{90, 105}, {130, 105}});
        const imaging::Raster drawn = o.layer();
        const imaging::Raster frozen = o.snapshot();
        o.fake.clipboardFails = true;
        cut(o, {100, 100}, {140, 130});
        ASSERT_EQ(o.fake.errors.size(), 1u);
        EXPECT_EQ(o.fake.errors[0], QStringLiteral("clipboard unavailable"));
        EXPECT_TRUE(f.RFLG);
        EXPECT_FALSE(f.RFLG2);
        EXPECT_FALSE(f.FDrag);
        EXPECT_FALSE(f.SpeedButton11->isHidden()) << "選択解除 still offered";
        EXPECT_TRUE(f.SpeedButton12->isHidden());
        EXPECT_TRUE(f.Image3->isHidden());
        EXPECT_EQ(f.Image1->cursor().shape(), Qt::DragMoveCursor);
        EXPECT_TRUE(testing_support::samePixels(o.layer(), drawn)) << "no band, no stroke lost";
        EXPECT_TRUE(testing_support::samePixels(o.snapshot(), frozen));

        o.fake.clipboardFails = false;
        o.press({100, 100});
        o.move({140, 130});
        o.release({140, 130});
        EXPECT_EQ(o.fake.errors.size(), 1u);
        EXPECT_TRUE(f.RFLG2);
        EXPECT_TRUE(testing_support::samePixels(o.fake.clipboard, part(drawn, {100, 100, 40, 30})));
    });
}

TEST(CutOut, APictureTooLargeFailsBeforeMemoryIsTouched) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        f.SpinEdit1->setValue(10);
        cut(o, {100, 100}, {300, 300});
        EXPECT_EQ(f.Image3->pixelGeometry().size(), QSize(2000, 2000));
        o.press({300, 300});
        menuItem(o, f.N1);  // 20000 x 20000 is more than a raster may hold
        ASSERT_EQ(o.fake.errors.size(), 1u);
        EXPECT_EQ(f.Image3->pixelGeometry(), QRect(300, 300, 2000, 2000));
        EXPECT_TRUE(f.XYFLG) << "the failed step skips the rest of the item";
        // A cut scaled beyond reach at once: the error, and cut mode ends.
        f.SpeedButton12Click();
        f.SpinEdit1->setText(QStringLiteral("2000000000"));
        cut(o, {100, 100}, {300, 300});
        EXPECT_EQ(o.fake.errors.size(), 2u);
        EXPECT_FALSE(f.RFLG) << "strokes work again";
        EXPECT_TRUE(f.RFLG2);
        EXPECT_EQ(f.Image3->pixelGeometry().size(), QSize(200, 200)) << "unscaled";
    });
}

// A turn by 30 degrees frames the picture in cream, which the transparent layer
// leaves out; the mirrors keep size and place.
TEST(CutOut, TheMenuOffersSixStepsWithTheirPictures) {
    Overlay o;
    const overlay::TForm25& f = o.form;
    const QList<QAction*> items = f.PopupMenu1->actions();
    EXPECT_EQ(items, (QList<QAction*>{f.N1, f.N2, f.N3, f.N6, f.N4, f.N5}));
    const char* captions[] = {"拡大", "縮小", "右回転", "左回転", "左右反転", "上下反転"};
    for (int i = 0; i < std::min<int>(6, static_cast<int>(items.size())); ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(captions[i]));
        const QImage picture = items[i]->icon().pixmap(16, 16).toImage();
        EXPECT_EQ(picture.size(), QSize(16, 16)) << captions[i];
    }
}

TEST(CutOut, RotationAndMirrors) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        cut(o, {100, 100}, {200, 150});
        o.press({300, 300});
        const imaging::Raster original = f.Image3->picture();
        menuItem(o, f.N4);
        EXPECT_TRUE(
            testing_support::samePixels(f.Image3->picture(), imaging::mirrorLeftRight(original)));
        EXPECT_EQ(f.Image3->pixelGeometry(), QRect(300, 300, 100, 50));
        // Turned over in its own memory, and repainted whole (straight, with no menu
        // over it to repaint the place when it closes); twice is the picture as it was.
        for (auto step : {&overlay::TForm25::SAYU, &overlay::TForm25::JOUGE}) {
            overlay_testing::PaintLog log(f.Image3);
            (f.*step)();
            QCoreApplication::processEvents();
            EXPECT_TRUE(log.painted.contains(f.Image3->rect()));
            (f.*step)();
        }
        EXPECT_TRUE(
            testing_support::samePixels(f.Image3->picture(), imaging::mirrorLeftRight(original)));
        menuItem(o, f.N5);
        EXPECT_TRUE(testing_support::samePixels(
            f.Image3->picture(), imaging::mirrorTopBottom(imaging::mirrorLeftRight(original))));
        EXPECT_EQ(f.Image3->pixelGeometry(), QRect(300, 300, 100, 50));

        menuItem(o, f.N3);  // 30 degrees
        const QRect turned = f.Image3->pixelGeometry();
        EXPECT_EQ(turned.topLeft(), QPoint(300, 300));
        EXPECT_GT(turned.width(), 100);
        EXPECT_GT(turned.height(), 50);
        EXPECT_EQ(f.Image3->transparentColor(), toPixel(imaging::clCream));
        // Its top-left corner is cream in the picture, and shows what lies beneath.
        EXPECT_EQ(f.Image3->picture().pixel(0, 0), toPixel(imaging::clCream));
        EXPECT_EQ(o.shot().pixel(300, 300), rgbOf(o.layer().pixel(250, 300)));
        menuItem(o, f.N6);
        EXPECT_NE(f.Image3->pixelGeometry().size(), QSize(100, 50)) << "not back to the size";
    });
}

// The stamp step fixes the cut-out into both layers: they become the screen as
// shown, cut-out and all.
TEST(CutOut, AColourButtonStampsTheCutOutIntoThePicture) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        o.fake.onGrab = [&] {
            const QImage s = o.shot();
            for (int y = 0; y < o.fake.screen.height(); ++y)
                for (int x = 0; x < o.fake.screen.width(); ++x) {
                    const QRgb p = s.pixel(x, y);
                    o.fake.screen.setPixel(
                        x, y,
                        {static_cast<std::uint8_t>(qBlue(p)), static_cast<std::uint8_t>(qGreen(p)),
                         static_cast<std::uint8_t>(qRed(p))});
                }
        };
        o.drag({{100, 100}, {140, 100}});
        cut(o, {90, 90}, {150, 110});
        o.press({400, 400});
        const imaging::Raster cutOut = f.Image3->picture();
        f.SpeedButton4Click();  // yellow: stamps, the chalk stays red
        EXPECT_EQ(f.Image1->canvas().penColor(), imaging::clRed);
        EXPECT_TRUE(f.Image3->isHidden());
        EXPECT_FALSE(f.SpeedButton10->isHidden());
        // The screen was grabbed as it was shown: the cut-out, shown at screen
        // (400, 400), is now pixel (400, 400) of both layers (and shows 50 px
        // further right, like everything grabbed with the panel beside it).
        for (const imaging::Raster* layer : {&o.layer(), &o.snapshot()}) {
            EXPECT_TRUE(testing_support::samePixels(part(*layer, {400, 400, 60, 20}), cutOut));
        }
        EXPECT_TRUE(testing_support::samePixels(o.layer(), o.snapshot()));
        // 再表示 now returns to the stamped picture.
        f.SpeedButton7Click();
        EXPECT_TRUE(testing_support::samePixels(part(o.layer(), {400, 400, 60, 20}), cutOut));
    });
}

// Dragging: the grab point stays under the pointer, nothing is clamped, and only
// what the move uncovers is painted again beneath.
TEST(CutOut, DraggingFollowsThePointerAndRepaintsOnlyWhatMoved) {
    Overlay o;
    o.drawing([&] {
        overlay::TForm25& f = o.form;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        cut(o, {100, 100}, {160, 140});
        o.press({300, 300});
        QCoreApplication::processEvents();
        {
            overlay_testing::PaintLog log(f.Image1);
            onCutOut(o, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
            onCutOut(o, QEvent::MouseMove, {30, 15}, Qt::NoButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(f.Image3->pixelGeometry(), QRect(320, 305, 60, 40));
            // Image1 lies 50 px right of the overlay's corner.
            const QRect uncovered = QRect(300 - 50, 300, 60, 40);
            EXPECT_FALSE(log.painted.isEmpty());
            EXPECT_TRUE(uncovered.contains(log.painted.boundingRect()));
        }
        // Partly under the panel, which stays in front of it.
        onCutOut(o, QEvent::MouseMove, {-290, 10}, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(f.Image3->pixelGeometry().topLeft(), QPoint(20, 305));
        const QImage shot = o.shot();
        EXPECT_EQ(shot.pixel(1, 320), shot.pixel(1, 700)) << "the panel's plain colour";
        EXPECT_EQ(shot.pixel(60, 320), rgbOf(f.Image3->picture().pixel(40, 15)));
        // Off the left edge of the screen: nothing is clamped.
        onCutOut(o, QEvent::MouseMove, {-400, 10}, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(f.Image3->pixelGeometry().topLeft(), QPoint(-390, 305));
        onCutOut(o, QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(f.XYFLG);
    });
}

// Showing the overlay again resets the cut-out and keeps the layer's place.
TEST(CutOut, TheNextShowingStartsIdle) {
    Overlay o;
    o.drawing([&] {
        cut(o, {100, 100}, {150, 150});
        o.press({300, 300});
    });
    o.drawing([&] {
        EXPECT_FALSE(o.form.RFLG || o.form.RFLG2 || o.form.XYFLG);
        EXPECT_TRUE(o.form.Image3->isHidden());
        EXPECT_EQ(o.form.Image3->pixelGeometry(), QRect(300, 300, 50, 50));
    });
}

}  // namespace
