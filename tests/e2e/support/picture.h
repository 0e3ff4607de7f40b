// Pixels as the end-to-end tests see them, and the known picture they put on the
// screen before the program starts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A rectangle of the screen or of a picture, in pixels.
struct Region {
    int left = 0, top = 0, width = 0, height = 0;
};

// The known picture: smooth in places, busy in others, never silver (the see-
// through colour of the drawing layer), so that a shift, a stray window or a
// see-through mistake shows at once. Defined for any size; meant for 1920 x 1080.
Rgb known(int x, int y);

// A picture of the whole screen, row 0 at the top.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool empty() const { return pixels.empty(); }
};

// The pixels of `shot` within (left, top, width x height) that differ from the
// known picture moved `dx` pixels to the right (shot(x + dx, y) == known(x, y)).
// Pixels outside the shot are not counted; but an empty shot (a grab that failed)
// differs everywhere, so that a check waiting for no differences never passes on it.
int differencesFromKnown(const Shot& shot, int left, int top, int width, int height, int dx = 0);

// Pixels of `picture` that differ from the region `r` of `screen`; -1 when the
// picture does not have the region's size.
int differencesFromRegion(const Shot& picture, const Shot& screen, Region r);

// Pixels of the region that differ between two shots of the screen.
int differencesBetween(const Shot& a, const Shot& b, Region r);

// How the region `r` of `before` shows in `after` moved `dx` pixels to the right
// (after(x + dx, y) against before(x, y)): how many pixels differ, and the largest
// difference of one channel among them. Pixels moved outside `after` are not
// counted.
struct Change {
    int pixels = 0;
    int largest = 0;
};
Change changeBetween(const Shot& before, const Shot& after, Region r, int dx = 0);

// Pixels of the region that are exactly `colour`.
int pixelsOfColour(const Shot& shot, Region r, Rgb colour);

// Writes a shot as a binary PPM file (to look at what a failing test saw).
bool writePpm(const Shot& shot, const std::string& path);

// Any picture file, read through ImageMagick (a reader that is not the program's),
// as 8-bit RGB; empty when it cannot be read.
Shot readPictureFile(const std::string& path);

}  // namespace e2e
