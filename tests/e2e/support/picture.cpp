/*
 * Compares shots pixel by pixel with a computed pattern, with a saved picture or with one another,
 * and writes and reads picture files. The difference counts are 0 for a match; changeBetween also
 * tells how far the colours moved. Files pass through binary PPM, which readPictureFile has
 * ImageMagick's convert make from other formats.
 */
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "process.h"

namespace e2e {

// A gradient over 1920 x 1080 with 8-pixel checks in blue, replaced by a finer pattern where x /
// 97 + y / 61 is a multiple of 5. (100, 0) gives (13, 0, 40). The last step keeps exact silver out
// of the pattern.
Rgb known(int x, int y) {
    Rgb c{(x * 255) / 1919 & 0xFF, (y * 255) / 1079 & 0xFF, ((x / 8 + y / 8) % 2) ? 200 : 40};
    if ((x / 97 + y / 61) % 5 == 0) c = {(x * 13) & 0xFF, (y * 29) & 0xFF, (x ^ y) & 0xFF};
    if (c == Rgb{192, 192, 192}) c.b = 191;
    return c;
}

int differencesFromKnown(const Shot& shot, int left, int top, int width, int height, int dx) {
    // At least one, also for an area measured from the empty shot's own size.
    if (shot.empty()) return std::max(1, std::max(width, 0) * std::max(height, 0));
    int differences = 0;
    // Pattern column x is compared with shot column x + dx, and what falls outside the shot is not
    // counted: with dx 50 and a shot 1920 wide, x ends at 1869.
    const int x0 = std::max(left, -dx), x1 = std::min(left + width, shot.width - dx);
    const int y0 = std::max(top, 0), y1 = std::min(top + height, shot.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) differences += shot.at(x + dx, y) == known(x, y) ? 0 : 1;
    }
    return differences;
}

int differencesFromRegion(const Shot& picture, const Shot& screen, Region r) {
    // -1 tells a wrong size apart from any count of differing pixels.
    if (picture.width != r.width || picture.height != r.height) return -1;
    int count = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            count += picture.at(x, y) == screen.at(r.left + x, r.top + y) ? 0 : 1;
    return count;
}

int differencesBetween(const Shot& a, const Shot& b, Region r) {
    int n = 0;
    for (int y = r.top; y < r.top + r.height; ++y)
        for (int x = r.left; x < r.left + r.width; ++x) n += a.at(x, y) == b.at(x, y) ? 0 : 1;
    return n;
}

Change changeBetween(const Shot& before, const Shot& after, Region r, int dx) {
    Change change;
    const int x0 = std::max({r.left, 0, -dx});
    const int x1 = std::min({r.left + r.width, before.width, after.width - dx});
    const int y0 = std::max(r.top, 0);
    const int y1 = std::min({r.top + r.height, before.height, after.height});
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb a = before.at(x, y), b = after.at(x + dx, y);
            if (a == b) continue;
            ++change.pixels;
            // The widest gap in a single channel: (10, 20, 30) against (12, 20, 25) gives 5.
            change.largest = std::max(
                {change.largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    }
    return change;
}

int pixelsOfColour(const Shot& shot, Region r, Rgb colour) {
    int n = 0;
    for (int y = r.top; y < r.top + r.height; ++y)
        for (int x = r.left; x < r.left + r.width; ++x) n += shot.at(x, y) == colour ? 1 : 0;
    return n;
}

bool writePpm(const Shot& shot, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (const Rgb& p : shot.pixels) {
        const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g),
                             static_cast<char>(p.b)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

Shot readPictureFile(const std::string& path) {
    Shot out;
    const std::string ppm = path + ".ppm";
    if (!run({"convert", path, "-depth", "8", "ppm:" + ppm})) return out;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    // Drops the one whitespace byte that ends the header; left in, it would shift every channel by
    // a byte.
    in.get();
    if (magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0) return {};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (Rgb& p : out.pixels) {
        unsigned char c[3];
        in.read(reinterpret_cast<char*>(c), 3);
        p = {c[0], c[1], c[2]};
    }
    std::remove(ppm.c_str());
    // Pixel data shorter than the header promises fails the stream, and the caller gets an empty
    // shot.
    return in ? out : Shot{};
}

}  // namespace e2e
