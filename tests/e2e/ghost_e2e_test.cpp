// The launcher steps off the screen before the screen is frozen. A compositing
// window manager may go on showing a window for a moment after it went (a
// closing animation that shrinks and fades it, a shadow, a fading hint), and a
// grab in that moment freezes a faint ghost of the launcher into the picture.
// Many drawings, started at once and after the countdown (with the pointer resting
// on the button and its hint showing: a window of its own, which goes too), over another program's
// window that lies under the launcher: the frozen picture there must be exactly that window, as it
// was before the program started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/session.h"

namespace {

using e2e::ClientWindow;
using e2e::Region;
using e2e::Shot;

// The other program's window: stripes and steps that a faint shadow or a
// half-faded strip would change by a few levels.
e2e::Rgb otherPicture(int x, int y) {
    return {(x * 7 + y) % 200 + 30, ((x / 6) % 2) ? 220 : 60, (y * 3) % 230 + 10};
}

// How many drawings: SCREENCHALK_E2E_FREEZES, or 50. Every fifth starts after the
// 5-second countdown.
int freezesWanted() {
    const char* value = std::getenv("SCREENCHALK_E2E_FREEZES");
    const int n = value != nullptr ? std::atoi(value) : 0;
    return n > 0 ? n : 50;
}

class Ghost : public e2e::Session {
  protected:
    // The overlay is up with its frozen picture: the desktop right of the other
    // window (and of a shadow the manager may give it) as it was, 50 pixels right.
    bool overlayShows(Shot& shot, const Shot& before, const Region& other) {
        const int left = other.left + other.width + 64;
        const Region right{left, 0, before.width - left - 50, before.height};
        return e2e::waitFor(
            [&] {
                shot = display.shot();
                return !shot.empty() &&
                       e2e::changeBetween(before, shot, right, e2e::layout::kPanelWidth).pixels ==
                           0;
            },
            15000);
    }
};

TEST_F(Ghost, TheLauncherIsNeverFrozenIntoThePicture) {
    // Another program's window in the top-left corner, without a frame, so that the
    // active window's frame colours do not change what it shows.
    const Region area{0, 0, 640, 480};
    const e2e::XWindowId other = display.openWindow({e2e::WindowRole::Plain, area, otherPicture});
    ASSERT_NE(other, 0UL);
    std::optional<ClientWindow> placed;
    ASSERT_TRUE(e2e::waitFor([&] {
        placed = display.window(other);
        if (placed && placed->viewable && (placed->x != 0 || placed->y != 0)) {
            display.moveWindow(other, 0, 0);
        }
        return placed && placed->viewable && placed->x == 0 && placed->y == 0;
    })) << "the other window is not at the corner";
    Shot before;
    ASSERT_TRUE(e2e::waitFor([&] {
        const Shot a = display.shot();
        e2e::pause(200);
        before = display.shot();
        if (e2e::differencesBetween(a, before, {0, 0, a.width, a.height}) != 0) return false;
        int wrong = 0;
        for (int y = 0; y < area.height; y += 7)
            for (int x = 0; x < area.width; x += 5)
                wrong += before.at(x, y) == otherPicture(x, y) ? 0 : 1;
        return wrong == 0;
    })) << "the other window is not shown: "
        << keepShot(before, "other");

    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    const std::optional<Region> frame = display.frameOf(home->id);
    ASSERT_TRUE(frame.has_value());
    // The launcher, its frame and a shadow around them lie on the other window.
    ASSERT_LE(frame->left + frame->width + 40, area.width);
    ASSERT_LE(frame->top + frame->height + 40, area.height);

    const Region launcherArea{home->x, home->y, home->width, home->height};
    // The pointer away, the launcher drawn in full (a manager may fade it in).
    ASSERT_TRUE(e2e::moveTo(1500, 900));
    Shot withLauncher;
    ASSERT_TRUE(e2e::waitFor([&] {
        const Shot a = display.shot();
        e2e::pause(300);
        withLauncher = display.shot();
        return e2e::differencesBetween(a, withLauncher, area) == 0 &&
               e2e::changeBetween(before, withLauncher, area).pixels > 50 * 200 / 2;
    })) << "the launcher is not drawn over the other window";

    const int freezes = freezesWanted();
    int ghosts = 0;
    std::string firstGhost;
    for (int i = 0; i < freezes; ++i) {
        const bool delayed = i % 5 == 4;
        const e2e::Point button = delayed ? e2e::layout::kDrawLater : e2e::layout::kDrawNow;
        const int x = home->x + button.x, y = home->y + button.y;
        ASSERT_TRUE(e2e::click(x, y)) << "drawing " << i;
        if (delayed) {
            // The pointer rests on the button, and its hint shows beside the launcher
            // until the countdown ends.
            ASSERT_TRUE(e2e::xdotool({"mousemove", std::to_string(x + 1), std::to_string(y + 1)}));
            const Region beside{home->x + 60, home->y + 60, 200, 80};
            EXPECT_TRUE(e2e::waitFor(
                [&] {
                    return e2e::changeBetween(withLauncher, display.shot(), beside).pixels > 20;
                },
                4000))
                << "drawing " << i << ": the hint did not show during the countdown";
        }
        Shot frozen;
        ASSERT_TRUE(overlayShows(frozen, before, area))
            << "drawing " << i << ": no frozen screen; " << keepShot(frozen, "no-overlay");
        const e2e::Change change =
            e2e::changeBetween(before, frozen, area, e2e::layout::kPanelWidth);
        if (change.pixels > 0) {
            if (ghosts++ == 0) {
                firstGhost = "drawing " + std::to_string(i) +
                             (delayed ? " (after the countdown): " : " (at once): ") +
                             std::to_string(change.pixels) + " pixels differ, by up to " +
                             std::to_string(change.largest) +
                             " levels; the screen: " + keepShot(frozen, "ghost");
            }
        }
        ASSERT_TRUE(press(e2e::layout::kBack)) << "drawing " << i;
        ASSERT_TRUE(e2e::moveTo(1500, 900));
        // Back and drawn in full (its frame may look otherwise: it need not be the
        // active window now).
        ASSERT_TRUE(e2e::waitFor([&] {
            const Shot a = display.shot();
            e2e::pause(150);
            const Shot s = display.shot();
            return e2e::differencesBetween(a, s, area) == 0 &&
                   e2e::differencesBetween(s, withLauncher, launcherArea) == 0;
        })) << "drawing "
            << i << ": the launcher is not back as it was; "
            << keepShot(display.shot(), "not-back");
    }
    EXPECT_EQ(ghosts, 0) << "the launcher was in the frozen picture in " << ghosts << " of "
                         << freezes << " drawings; the first: " << firstGhost;
    EXPECT_TRUE(program->running());
}

}  // namespace
