// The kind of desktop session the program runs in, read from the environment
// before the toolkit starts.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// Whether the desktop session is a Wayland one: WAYLAND_DISPLAY is set, or
// XDG_SESSION_TYPE says "wayland".
bool waylandSession(const EnvironmentReader& env);

// The Qt platform the program asks for, or "" to leave Qt its own choice. On a
// Wayland session the windows stay on XWayland ("xcb"), where they can place
// themselves on the screen (a native Wayland window cannot), unless the user chose
// a platform (QT_QPA_PLATFORM) or there is no X server to reach (DISPLAY unset).
std::string qtPlatformForSession(const EnvironmentReader& env);

// Sets QT_QPA_PLATFORM as qtPlatformForSession says for this process's
// environment. Call before the application object exists.
void chooseQtPlatform();

}  // namespace platform
