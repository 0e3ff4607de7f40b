/*
 * Turns pointer and keyboard actions into xdotool argument lists. They all go through xdotool(),
 * which puts the program's name in front and returns what run reports.
 */
#include "input.h"

#include "process.h"

namespace e2e {

namespace {

// Adding 1000 and dropping the first digit keeps the leading zeros: 50 becomes "0.050", 1250
// becomes "1.250".
std::string seconds(int ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
}

}  // namespace

bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

bool moveTo(int x, int y) {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

bool click(int x, int y, int button) {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "click",
                    std::to_string(button)});
}

// An empty path fails before path[0] is read; a single point is a press and release in place. The
// whole gesture is one xdotool call.
bool drag(const std::vector<Point>& path, int button, int pauseMs) {
    if (path.empty()) return false;
    const std::string pause = seconds(pauseMs);
    std::vector<std::string> args{
        "mousemove", std::to_string(path[0].x), std::to_string(path[0].y), "sleep", pause,
        "mousedown", std::to_string(button)};
    for (std::size_t i = 1; i < path.size(); ++i) {
        args.insert(args.end(), {"sleep", pause, "mousemove", std::to_string(path[i].x),
                                 std::to_string(path[i].y)});
    }
    args.insert(args.end(), {"sleep", pause, "mouseup", std::to_string(button)});
    return xdotool(args);
}

bool key(const std::string& keys) {
    return xdotool({"key", keys});
}

bool type(const std::string& text, int delayMs) {
    return xdotool({"type", "--delay", std::to_string(delayMs), text});
}

}  // namespace e2e
