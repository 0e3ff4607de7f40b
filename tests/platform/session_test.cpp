// Which Qt platform the program asks for, from the session's environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/session.h"

namespace platform {
namespace {

TEST(Session, WaylandDesktopsKeepTheWindowsOnXWayland) {
    using Env = std::map<std::string, std::string>;
    // `wayland` is the expected answer of waylandSession, and `platform` that of
    // qtPlatformForSession, where an empty string means no platform is asked for.
    struct Row {
        const char* name;
        Env env;
        bool wayland;
        const char* platform;
    };
    // The two answers are separate: with WAYLAND_DISPLAY but no DISPLAY the session is Wayland,
    // yet "xcb" is not asked for. A variable set to an empty string counts as not set.
    const Row rows[] = {
        {"X11 desktop", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false, ""},
        {"Wayland desktop", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, "xcb"},
        {"Wayland by session type",
         {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}},
         true,
         "xcb"},
        {"the user's choice stays",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}},
         true,
         ""},
        {"an empty choice is no choice",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", ""}},
         true,
         "xcb"},
        {"no XWayland to reach", {{"WAYLAND_DISPLAY", "wayland-0"}}, true, ""},
        {"empty WAYLAND_DISPLAY", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", ""}}, false, ""},
        {"nothing at all", {}, false, ""},
    };
    for (const Row& row : rows) {
        // Like getenv, it gives null for a missing variable and "" for an empty one, so the rows
        // can tell the two apart. The pointers stay valid because `rows` outlives the reader.
        const EnvironmentReader read = [&row](const char* name) -> const char* {
            const auto it = row.env.find(name);
            return it == row.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(waylandSession(read), row.wayland) << row.name;
        EXPECT_EQ(qtPlatformForSession(read), row.platform) << row.name;
    }
}

}  // namespace
}  // namespace platform
