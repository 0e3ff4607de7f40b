// The sound files that the program plays by name.
#pragma once

#include <string>

namespace platform {

// The chime that announces a delayed start. On Linux it is the desktop sound
// theme's "complete" sound; on Windows the system's own chimes file.
inline std::string chimePath() {
#ifdef _WIN32
    return "C:\\WINDOWS\\MEDIA\\CHIMES.WAV";
#else
    return "/usr/share/sounds/freedesktop/stereo/complete.oga";
#endif
}

}  // namespace platform
