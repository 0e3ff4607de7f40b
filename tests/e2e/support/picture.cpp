#include "picture.h"

#include <algorithm>
#include <fstream>

namespace e2e {

Rgb known(int x, int y) {
    Rgb c{(x * 255) / 1919 & 0xFF, (y * 255) / 1079 & 0xFF, ((x / 8 + y / 8) % 2) ? 200 : 40};
    if ((x / 97 + y / 61) % 5 == 0) c = {(x * 13) & 0xFF, (y * 29) & 0xFF, (x ^ y) & 0xFF};
    if (c == Rgb{192, 192, 192}) c.b = 191;
    return c;
}

int differencesFromKnown(const Shot& shot, int left, int top, int width, int height, int dx) {
    int differences = 0;
    const int x0 = std::max(left, -dx), x1 = std::min(left + width, shot.width - dx);
    const int y0 = std::max(top, 0), y1 = std::min(top + height, shot.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) differences += shot.at(x + dx, y) == known(x, y) ? 0 : 1;
    }
    return differences;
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

}  // namespace e2e
