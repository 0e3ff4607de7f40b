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

// A desktop's panel along the top and along the bottom edge (Session::
// expectOverlayCoversPanel): the launcher in the corner the window manager leaves
// free, the panel covered by the overlay and frozen as it was.
TEST_F(Freeze, TheOverlayCoversTheDesktopsPanel) {
    struct Dock {
        const char* edge;
        bool alongTop;
        int height;
    };
    for (const Dock dock : {Dock{"top", true, 32}, Dock{"bottom", false, 44}}) {
        SCOPED_TRACE(std::string("a panel along the ") + dock.edge + " edge");
        expectOverlayCoversPanel(dock.alongTop, dock.height);
        if (HasFatalFailure()) return;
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
