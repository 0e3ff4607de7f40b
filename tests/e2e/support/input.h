// A person's hands, through xdotool: pointer moves, clicks, drags and keys on
// the virtual display. Each returns whether xdotool did it.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct Point {
    int x = 0, y = 0;
};

// Runs xdotool with these arguments.
bool xdotool(const std::vector<std::string>& args);

// Moves the pointer to (x, y) in screen pixels.
bool moveTo(int x, int y);
// Moves to (x, y), rests a moment (so that the move arrives on its own) and clicks
// `button` (1 left, 2 middle, 3 right).
bool click(int x, int y, int button = 1);
// Presses `button` at the first point, moves through the others with a pause
// after each (Qt would merge moves that arrive together), and releases at the
// last one.
bool drag(const std::vector<Point>& path, int button = 1, int pauseMs = 50);
// Keys by X name ("Return", "alt+F4") and typed text.
bool key(const std::string& keys);
bool type(const std::string& text, int delayMs = 30);

}  // namespace e2e
