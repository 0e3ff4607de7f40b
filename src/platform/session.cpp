/*
 * Decides from environment variables whether to steer Qt to its xcb platform. The decision
 * functions read through a passed-in reader, and only chooseQtPlatform touches the process's real
 * environment.
 */
#include "platform/session.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool setAndNotEmpty(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool waylandSession(const EnvironmentReader& env) {
    if (setAndNotEmpty(env("WAYLAND_DISPLAY"))) return true;
    const char* type = env("XDG_SESSION_TYPE");
    return type != nullptr && std::strcmp(type, "wayland") == 0;
}

std::string qtPlatformForSession(const EnvironmentReader& env) {
    if (setAndNotEmpty(env("QT_QPA_PLATFORM"))) return {};
    // An empty DISPLAY counts as unset: WAYLAND_DISPLAY=wayland-0 with DISPLAY=:0 gives "xcb",
    // with DISPLAY= gives "".
    if (!waylandSession(env) || !setAndNotEmpty(env("DISPLAY"))) return {};
    return "xcb";
}

void chooseQtPlatform() {
    const std::string chosen =
        qtPlatformForSession([](const char* name) { return std::getenv(name); });
    if (!chosen.empty()) setenv("QT_QPA_PLATFORM", chosen.c_str(), 1);
}

}  // namespace platform
