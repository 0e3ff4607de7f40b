// The real program on a virtual display, driven as a person would: a known picture
// on the screen, a click on the first start button, the frozen screen in the
// overlay, a click on 戻る, the launcher back. Run under no window manager and
// under real ones, which frame the launcher and refuse to move a framed window
// off the screen: no pixel of the launcher may be frozen into the picture.
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

using e2e::ClientWindow;
using e2e::Shot;

class Freeze : public e2e::Session {
  protected:
    // The button's hint, a window of its own, lies right of the launcher and its
    // frame, below the pointer resting on the 5-second button.
    int hintPixels(const Shot& s, const ClientWindow& launcher) {
        return e2e::differencesFromKnown(s, launcher.x + 70, launcher.y + 75, 130, 60);
    }
    // Rests the pointer on the 5-second button and waits for its hint.
    bool hintShows(const ClientWindow& launcher) {
        const int x = launcher.x + 25, y = launcher.y + 75;
        EXPECT_TRUE(e2e::xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1",
                                  "mousemove", std::to_string(x + 1), std::to_string(y + 1)}));
        return e2e::waitFor([&] { return hintPixels(display.shot(), launcher) > 20; });
    }
    // Whether the launcher is on the screen where it was at the start.
    ::testing::AssertionResult launcherBackAt(e2e::Program& program, const ClientWindow& home) {
        if (e2e::waitFor([&] {
                const auto now = program.launcher();
                return now && now->x == home.x && now->y == home.y;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the launcher is not back at " << home.x << ", " << home.y
               << "; the program's windows: " << program.describeWindows();
    }
};

TEST_F(Freeze, FreezesTheWholeScreenBesideThePanelAndGoesBack) {
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    // The launcher strip lies in the top-left corner (inside its frame, if any).
    EXPECT_LT(home->x, 20);
    EXPECT_LT(home->y, 60);
    EXPECT_TRUE(e2e::waitFor([&] {
        const Shot s = display.shot();
        return e2e::differencesFromKnown(s, home->x, home->y, 50, 200) > 50 * 200 / 2 &&
               e2e::differencesFromKnown(s, 300, 0, s.width - 300, s.height) == 0;
    })) << "the launcher is not drawn, or something else is on the screen";

    // The launcher need not be the active window, yet a button's hint shows.
    ASSERT_TRUE(hintShows(*home)) << "no tooltip beside the 5-second button";

    ASSERT_TRUE(drawNow(*program));
    Shot frozen;
    ASSERT_TRUE(waitForFrozenScreen(frozen))
        << "the frozen screen is not the whole known picture 50 pixels right of the panel: "
        << e2e::differencesFromKnown(frozen, 0, 0, frozen.width - 50, frozen.height, 50)
        << " pixels differ, " << e2e::differencesFromKnown(frozen, 0, 0, 250, 300, 50)
        << " of them in the top-left corner; the screen: " << keepShot(frozen, "frozen");
    // The panel is a plain strip below its controls.
    const e2e::Rgb panel = frozen.at(10, frozen.height - 20);
    for (int y = 700; y < frozen.height; y += 5) {
        for (int x = 0; x < 50; x += 3) ASSERT_EQ(frozen.at(x, y), panel) << x << "," << y;
    }

    ASSERT_TRUE(press(e2e::layout::kBack));
    EXPECT_TRUE(launcherBackAt(*program, *home));
    EXPECT_TRUE(e2e::waitFor([&] {
        const Shot s = display.shot();
        return e2e::differencesFromKnown(s, 300, 0, s.width - 300, s.height) == 0;
    })) << "the overlay did not go";

    // A delayed start while the pointer rests on the button and its hint shows:
    // neither the launcher nor the hint may be in the frozen picture.
    ASSERT_TRUE(e2e::click(home->x + 25, home->y + 75));  // 5 seconds
    EXPECT_TRUE(hintShows(*home)) << "the hint did not show during the countdown";
    ASSERT_TRUE(waitForFrozenScreen(frozen, 15000))
        << "the delayed start did not freeze the whole screen: "
        << e2e::differencesFromKnown(frozen, 0, 0, frozen.width - 50, frozen.height, 50)
        << " pixels differ; the screen: " << keepShot(frozen, "frozen-delayed");
    ASSERT_TRUE(press(e2e::layout::kBack));
    EXPECT_TRUE(launcherBackAt(*program, *home));
    EXPECT_TRUE(program->running());
}

// A window manager can close the overlay another way (its close key); the
// launcher must not stay off the screen, and the program goes on.
TEST_F(Freeze, TheLauncherComesBackWhenTheWindowManagerClosesTheOverlay) {
    if (wmKind == e2e::WindowManagerKind::None) GTEST_SKIP() << "needs a window manager";
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    ASSERT_TRUE(drawNow(*program));
    Shot frozen;
    ASSERT_TRUE(waitForFrozenScreen(frozen));
    // The key goes to the active window: the overlay, once the manager has made it so.
    EXPECT_TRUE(e2e::waitFor([&] {
        for (const ClientWindow& w : program->windows())
            if (w.viewable && w.width == display.width() && w.id == display.activeWindow())
                return true;
        return false;
    })) << "the overlay did not become the active window";
    // Held as a hand holds them: mutter misses Alt pressed and released together
    // with F4 in one burst of synthetic input.
    ASSERT_TRUE(e2e::xdotool(
        {"keydown", "alt", "sleep", "0.1", "key", "F4", "sleep", "0.1", "keyup", "alt"}));
    EXPECT_TRUE(launcherBackAt(*program, *home));
    EXPECT_TRUE(program->running());
}

// A desktop's panel (a dock window with its strip along an edge, as GNOME's top
// bar and Plasma's panel are): the launcher comes up in the corner the window
// manager leaves free, the overlay covers the panel too, and the panel is in the
// frozen picture as it was.
TEST_F(Freeze, TheOverlayCoversTheDesktopsPanel) {
    struct Dock {
        const char* edge;
        int height;
    };
    for (const Dock dock : {Dock{"top", 32}, Dock{"bottom", 44}}) {
        SCOPED_TRACE(std::string("a panel along the ") + dock.edge + " edge");
        const int top = std::string(dock.edge) == "top" ? 0 : display.height() - dock.height;
        auto stripes = [](int x, int y) {
            return e2e::Rgb{(x % 7) * 30 + 10, 250 - (x % 11) * 20, (y * 5) % 200};
        };
        const e2e::XWindowId panel = display.openWindow(
            {e2e::WindowRole::Dock, {0, top, display.width(), dock.height}, stripes});
        ASSERT_NE(panel, 0UL);
        // The desktop as it is before the program starts: the panel and whatever the
        // window manager draws with it (mutter gives it a shadow).
        Shot before;
        ASSERT_TRUE(e2e::waitFor([&] {
            const Shot a = display.shot();
            e2e::pause(200);
            before = display.shot();
            // Away from the panel's edge (where a shadow may fall) the known picture,
            // and nothing left of an earlier program.
            const int farTop = top == 0 ? dock.height + 40 : 0;
            return before.at(100, top + 3) == stripes(100, 3) &&
                   before.at(1801, top + dock.height - 1) == stripes(1801, dock.height - 1) &&
                   e2e::differencesBetween(a, before, {0, 0, a.width, a.height}) == 0 &&
                   e2e::differencesFromKnown(before, 0, farTop, before.width,
                                             before.height - dock.height - 40) == 0;
        })) << "the panel is not shown";

        auto program = startProgram();
        const std::optional<ClientWindow> home = program->launcher();
        ASSERT_TRUE(home.has_value());
        if (wmKind != e2e::WindowManagerKind::None) {
            // In the corner of what the panel leaves free: its frame there.
            const std::optional<e2e::Region> frame = display.frameOf(home->id);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(frame->left, 0);
            EXPECT_EQ(frame->top, top == 0 ? dock.height : 0);
        }

        ASSERT_TRUE(drawNow(*program));
        // The whole screen as it was, panel included, 50 pixels right of the tool
        // panel: a panel above the overlay would show unmoved.
        const e2e::Region screen{0, 0, display.width() - 50, display.height()};
        Shot frozen;
        EXPECT_TRUE(e2e::waitFor([&] {
            frozen = display.shot();
            return e2e::changeBetween(before, frozen, screen, 50).pixels == 0;
        })) << "the frozen screen is not the desktop with its panel, 50 pixels right of the "
               "tool panel: "
            << e2e::changeBetween(before, frozen, screen, 50).pixels << " pixels differ, "
            << e2e::changeBetween(before, frozen, {0, top, screen.width, dock.height}, 50).pixels
            << " of them in the panel's rows; the screen: " << keepShot(frozen, "panel");

        ASSERT_TRUE(press(e2e::layout::kBack));
        EXPECT_TRUE(launcherBackAt(*program, *home));
        EXPECT_TRUE(program->endsWhenLauncherCloses());
        display.closeWindowOf(panel);
    }
}

// The launcher's caption is empty: nothing in the title bar nor in a task list,
// also when it is shown again after a drawing.
TEST_F(Freeze, TheLauncherHasAnEmptyTitle) {
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    auto expectEmptyTitle = [&](const char* when) {
        const std::optional<ClientWindow> launcher = program->launcher();
        ASSERT_TRUE(launcher.has_value()) << when;
        EXPECT_EQ(launcher->netWmName.value_or(""), "") << when;
        EXPECT_EQ(launcher->wmName.value_or(""), "") << when;
        EXPECT_EQ(launcher->netWmVisibleName.value_or(""), "") << when;
    };
    expectEmptyTitle("at the start");

    ASSERT_TRUE(drawNow(*program));
    Shot frozen;
    ASSERT_TRUE(waitForFrozenScreen(frozen));
    ASSERT_TRUE(press(e2e::layout::kBack));
    ASSERT_TRUE(launcherBackAt(*program, *home));
    expectEmptyTitle("after a drawing");
}

}  // namespace
