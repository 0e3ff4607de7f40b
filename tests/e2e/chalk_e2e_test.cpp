// Chalk on the frozen screen, with the real program and a person's hands: a red
// freehand stroke, a blue straight line, the eraser, 再表示; then a cut-out that
// is cut around a stroke, placed, turned from its menu and stamped into the
// picture; the undo keys on strokes and on 再表示, the screen checked bit for bit
// after each. Run under no window manager and under compositing ones. Each drawing
// ends with the launcher closed and the program exiting cleanly by itself (in the
// sanitizer build that is when LeakSanitizer looks at what is left).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/session.h"

namespace {

using e2e::Rgb;
using e2e::Shot;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

using namespace e2e::layout;  // the panel's buttons, at scale 1 as here

class Chalk : public e2e::Session {
  protected:
    // The frozen known picture shows at screen x as known(x - 50).
    static Rgb frozenAt(int x, int y) { return e2e::known(x - 50, y); }

    // Waits until the screen shows `want` at (x, y).
    bool shows(int x, int y, Rgb want) {
        return e2e::waitFor([&] { return display.shot().at(x, y) == want; }, 5000);
    }
    // Pixels of the rectangle that differ from the frozen picture.
    int changed(const Shot& s, int left, int top, int width, int height) {
        return e2e::differencesFromKnown(s, left - 50, top, width, height, 50);
    }

    // Presses `keys` and waits until the picture (the screen right of the panel)
    // is `want` again, exactly; leaves the last shot in `now`.
    bool keyBrings(const std::string& keys, const Shot& want, Shot& now) {
        if (!e2e::key(keys)) return false;
        const e2e::Region picture{kPanelWidth, 0, want.width - kPanelWidth, want.height};
        return e2e::waitFor(
            [&] {
                now = display.shot();
                return e2e::differencesBetween(now, want, picture) == 0;
            },
            5000);
    }
    // Presses `keys` and waits until the whole picture is the frozen one.
    bool keyBringsFrozen(const std::string& keys, Shot& now) {
        return e2e::key(keys) && waitForFrozenScreen(now, 5000);
    }
};

TEST_F(Chalk, StrokesEraserAndShowAgain) {
    auto program = startProgram();
    ASSERT_TRUE(drawNow(*program));
    Shot s;
    ASSERT_TRUE(waitForFrozenScreen(s));

    // A red freehand stroke.
    ASSERT_TRUE(e2e::drag({{400, 300}, {450, 300}, {500, 300}, {600, 300}}));
    ASSERT_TRUE(shows(500, 300, kRed)) << keepShot(display.shot(), "red");

    // A blue straight line: nothing while the button is held, one segment after.
    ASSERT_TRUE(press(kBlueButton));
    ASSERT_TRUE(press(kMode));
    ASSERT_TRUE(e2e::drag({{400, 500}, {500, 560}, {600, 620}, {700, 500}}));
    ASSERT_TRUE(shows(550, 500, kBlue)) << keepShot(display.shot(), "blue");
    s = display.shot();
    EXPECT_EQ(s.at(500, 560), frozenAt(500, 560)) << "no line through the moves";
    for (int x = 410; x < 690; x += 7) EXPECT_EQ(s.at(x, 500), kBlue) << x;

    // The eraser across the red stroke brings the frozen screen back there.
    ASSERT_TRUE(press(kEraser));
    ASSERT_TRUE(press(kMode));  // freehand again
    ASSERT_TRUE(e2e::drag({{500, 260}, {500, 300}, {500, 340}}));
    ASSERT_TRUE(shows(500, 300, frozenAt(500, 300))) << keepShot(display.shot(), "erased");
    s = display.shot();
    EXPECT_EQ(changed(s, 492, 290, 17, 21), 0) << "20 px wide: " << keepShot(s, "erased");
    EXPECT_EQ(s.at(450, 300), kRed);
    EXPECT_EQ(s.at(550, 300), kRed);

    // 再表示 takes every stroke away.
    ASSERT_TRUE(press(kShowAgain));
    ASSERT_TRUE(waitForFrozenScreen(s, 5000)) << keepShot(s, "show-again");

    ASSERT_TRUE(press(kBack));
    ASSERT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }));
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

TEST_F(Chalk, CutPlaceTurnAndStamp) {
    auto program = startProgram();
    ASSERT_TRUE(drawNow(*program));
    Shot s;
    ASSERT_TRUE(waitForFrozenScreen(s));

    ASSERT_TRUE(e2e::drag({{400, 300}, {450, 310}, {500, 300}}));
    ASSERT_TRUE(shows(450, 310, kRed));
    const Shot drawn = display.shot();

    // Cut 140 x 40 around the stroke.
    ASSERT_TRUE(press(kCut));
    ASSERT_TRUE(e2e::drag({{380, 280}, {450, 300}, {520, 320}}));
    // Place it: its corner lands 50 px left of the press.
    ASSERT_TRUE(e2e::click(850, 600));
    ASSERT_TRUE(e2e::waitFor([&] {
        const Shot now = display.shot();
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 140; x += 3)
                if (!(now.at(800 + x, 600 + y) == drawn.at(380 + x, 280 + y))) return false;
        return true;
    })) << "the cut-out is not at (800, 600): "
        << keepShot(display.shot(), "placed");

    // Its menu with a right press; 右回転 is the third item.
    ASSERT_TRUE(e2e::click(810, 610, 3));
    // The menu opens at the pointer, whatever the window manager.
    std::optional<e2e::ClientWindow> menu;
    EXPECT_TRUE(e2e::waitFor([&] {
        for (const e2e::ClientWindow& w : program->windows()) {
            if (w.viewable && w.width < 400 && w.height < 400 && w.height != 200) menu = w;
        }
        return menu && std::abs(menu->x - 810) <= 4 && std::abs(menu->y - 610) <= 4;
    })) << "the menu is not at the pointer (810, 610): "
        << program->describeWindows();
    e2e::pause(300);
    ASSERT_TRUE(e2e::xdotool({"key", "Down", "Down", "Down", "Return"}));
    // Turned by 30 degrees it is larger than the cut; its cream corners do not show.
    ASSERT_TRUE(e2e::waitFor([&] { return changed(display.shot(), 800, 640, 140, 20) > 100; }))
        << keepShot(display.shot(), "turned");
    Shot turned;
    ASSERT_TRUE(e2e::waitFor([&] {
        turned = display.shot();
        return changed(turned, 800, 600, 3, 3) == 0;
    })) << "a cream corner shows: "
        << keepShot(turned, "turned");

    // A colour button stamps the screen as shown into the picture: everything
    // moves 50 px right, the cut-out with it.
    ASSERT_TRUE(press(kYellowButton));
    Shot stamped;
    const bool moved = e2e::waitFor([&] {
        stamped = display.shot();
        for (int y = 0; y < stamped.height; y += 5)
            for (int x = 50; x + 50 < stamped.width; x += 5)
                if (!(stamped.at(x + 50, y) == turned.at(x, y))) return false;
        return true;
    });
    EXPECT_TRUE(moved) << keepShot(turned, "before-stamp") << " " << keepShot(stamped, "stamped");
    // The panel's own picture is now part of the frozen screen, beside the panel.
    EXPECT_EQ(stamped.at(50 + 25, 21), turned.at(25, 21));

    ASSERT_TRUE(press(kBack));
    ASSERT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }));
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

// Ctrl+Z takes the last stroke back to the frozen pixels, Ctrl+Y and
// Ctrl+Shift+Z bring it back exactly as it was drawn; 再表示 is undone as one
// step, and the strokes before it undo after it, newest first.
TEST_F(Chalk, UndoAndRedoKeys) {
    auto program = startProgram();
    ASSERT_TRUE(drawNow(*program));
    Shot now;
    ASSERT_TRUE(waitForFrozenScreen(now));

    // A red stroke reaching across several of the layer's tiles.
    ASSERT_TRUE(e2e::drag({{400, 300}, {470, 340}, {540, 290}, {650, 330}}));
    ASSERT_TRUE(shows(540, 290, kRed)) << keepShot(display.shot(), "red");
    const Shot red = display.shot();

    ASSERT_TRUE(keyBringsFrozen("ctrl+z", now)) << "undo: " << keepShot(now, "undo-red");
    ASSERT_TRUE(keyBrings("ctrl+y", red, now)) << "redo: " << keepShot(now, "redo-red");
    ASSERT_TRUE(keyBringsFrozen("ctrl+z", now)) << keepShot(now, "undo-red-again");
    ASSERT_TRUE(keyBrings("ctrl+shift+z", red, now)) << keepShot(now, "redo-shift");

    // A blue one crossing it: its undo brings back the red where they crossed.
    ASSERT_TRUE(press(kBlueButton));
    ASSERT_TRUE(e2e::drag({{520, 250}, {520, 300}, {530, 380}}));
    ASSERT_TRUE(shows(530, 380, kBlue)) << keepShot(display.shot(), "blue");
    const Shot both = display.shot();
    ASSERT_TRUE(keyBrings("ctrl+z", red, now)) << "undo blue: " << keepShot(now, "undo-blue");
    ASSERT_TRUE(keyBrings("ctrl+y", both, now)) << "redo blue: " << keepShot(now, "redo-blue");

    // 再表示 wipes both; one undo brings both back, the next takes the blue away.
    ASSERT_TRUE(press(kShowAgain));
    ASSERT_TRUE(waitForFrozenScreen(now, 5000)) << keepShot(now, "show-again");
    ASSERT_TRUE(keyBrings("ctrl+z", both, now)) << "undo 再表示: " << keepShot(now, "undo-wipe");
    ASSERT_TRUE(keyBrings("ctrl+z", red, now)) << keepShot(now, "undo-after-wipe");
    ASSERT_TRUE(keyBrings("ctrl+y", both, now)) << keepShot(now, "redo-after-wipe");
    ASSERT_TRUE(keyBringsFrozen("ctrl+y", now)) << "redo 再表示: " << keepShot(now, "redo-wipe");

    ASSERT_TRUE(press(kBack));
    ASSERT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }));
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

}  // namespace
