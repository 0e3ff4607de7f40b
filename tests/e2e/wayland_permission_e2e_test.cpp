// The real program on GNOME (run under scripts/with-wayland with
// SCREENCHALK_WAYLAND_DESKTOP=gnome) when the desktop will not hand out a picture:
// SCREENCHALK_WAYLAND_SCREENSHOT=no stores a refusal ahead, and the program says
// so at once; "ask" stores nothing, so GNOME asks a question that a headless
// desktop never shows, and the portal never answers: the launcher comes back with
// its note, a right press cancels, and left alone the wait ends in a message.
// Windows are found as the X server knows them (the portal is of no use here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/session.h"
#include "support/wayland_desktop.h"

namespace {

namespace layout = e2e::layout;
using e2e::ClientWindow;

std::string permission() {
    const char* answer = std::getenv("SCREENCHALK_WAYLAND_SCREENSHOT");
    return answer != nullptr ? answer : "yes";
}

// The program's viewable windows other than the launcher.
std::vector<ClientWindow> others(e2e::Program& program) {
    std::vector<ClientWindow> found;
    for (const ClientWindow& w : program.windows())
        if (w.viewable &&
            !(w.width == layout::kLauncherWidth && w.height == layout::kLauncherHeight))
            found.push_back(w);
    return found;
}
// The note beside the launcher: a small window at the launcher's right edge.
std::optional<ClientWindow> note(e2e::Program& program) {
    for (const ClientWindow& w : others(program))
        if (w.x == layout::kLauncherWidth && w.y == e2e::wayland::workAreaTop() && w.width < 600 &&
            w.height < 200)
            return w;
    return std::nullopt;
}
// A message box: any other window of the program that is not the screen's size.
std::optional<ClientWindow> messageBox(e2e::Program& program, const e2e::XDisplay& display) {
    for (const ClientWindow& w : others(program))
        if (!(w.x == layout::kLauncherWidth && w.y == e2e::wayland::workAreaTop()) &&
            w.width < display.width())
            return w;
    return std::nullopt;
}
bool overlayShown(e2e::Program& program, const e2e::XDisplay& display) {
    for (const ClientWindow& w : others(program))
        if (w.width == display.width() && w.height == display.height()) return true;
    return false;
}

void startDrawing() {
    ASSERT_TRUE(e2e::click(layout::kDrawNow.x, layout::kDrawNow.y + e2e::wayland::workAreaTop()));
}

TEST(GnomePermission, ARefusalIsSaidAtOnce) {
    ASSERT_EQ(permission(), "no") << "runs with SCREENCHALK_WAYLAND_SCREENSHOT=no";
    e2e::XDisplay display;
    ASSERT_TRUE(display.ok());
    e2e::Program program(display);
    ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }));

    startDrawing();
    std::optional<ClientWindow> box;
    ASSERT_TRUE(
        e2e::waitFor([&] { return (box = messageBox(program, display)).has_value(); }, 5000))
        << "no message within 5 s: " << program.describeWindows();
    EXPECT_FALSE(note(program).has_value()) << "a refusal is no wait";
    EXPECT_FALSE(overlayShown(program, display));
    EXPECT_TRUE(program.launcher().has_value()) << program.describeWindows();

    ASSERT_TRUE(display.closeWindow(box->id));
    EXPECT_TRUE(e2e::waitFor([&] { return !messageBox(program, display).has_value(); }));
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(program.launcher().has_value());
}

TEST(GnomePermission, AnUnansweredRequestShowsTheWaitWhichARightPressCancelsOrTheBoundEnds) {
    ASSERT_EQ(permission(), "ask") << "runs with SCREENCHALK_WAYLAND_SCREENSHOT=ask";
    e2e::XDisplay display;
    ASSERT_TRUE(display.ok());
    e2e::Program program(display);
    ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }));

    // The note comes soon (1.5 s after the request), with the launcher back.
    startDrawing();
    ASSERT_TRUE(e2e::waitFor([&] { return note(program).has_value(); }, 8000))
        << "no note: " << program.describeWindows();
    EXPECT_TRUE(program.launcher().has_value()) << program.describeWindows();

    // A right press on the launcher cancels: the note goes, nothing else comes.
    ASSERT_TRUE(
        e2e::click(layout::kDrawLater.x, layout::kDrawLater.y + e2e::wayland::workAreaTop(), 3));
    EXPECT_TRUE(e2e::waitFor([&] { return !note(program).has_value(); }, 5000))
        << program.describeWindows();
    e2e::pause(1000);
    EXPECT_FALSE(messageBox(program, display).has_value()) << program.describeWindows();
    EXPECT_FALSE(overlayShown(program, display));
    EXPECT_TRUE(program.launcher().has_value());

    // Left alone, the wait ends in a message after 30 s.
    startDrawing();
    ASSERT_TRUE(e2e::waitFor([&] { return note(program).has_value(); }, 8000))
        << program.describeWindows();
    std::optional<ClientWindow> box;
    ASSERT_TRUE(
        e2e::waitFor([&] { return (box = messageBox(program, display)).has_value(); }, 45000))
        << "no message within 45 s: " << program.describeWindows();
    EXPECT_FALSE(note(program).has_value());
    EXPECT_FALSE(overlayShown(program, display));
    EXPECT_TRUE(program.launcher().has_value());
    ASSERT_TRUE(display.closeWindow(box->id));
    EXPECT_TRUE(e2e::waitFor([&] { return !messageBox(program, display).has_value(); }));
    EXPECT_TRUE(program.running());
}

}  // namespace
