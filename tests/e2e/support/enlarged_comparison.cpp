/*
 * Judges whether one picture reappears inside another, dx pixels to the right, after being reduced
 * and enlarged. compareEnlarged first takes the colour range around each pixel of the earlier
 * picture, which sorts the pixels into flat ones and ones near edges and sets what each may come
 * back as. The pixels near edges are then tried at small shifts, tile by tile, to find where the
 * picture really lies. The counts, means and shifts gather in one EnlargedComparison, which
 * describe turns into text for a failure message. blockPicture makes a suitable picture to start
 * from.
 */
#include "enlarged_comparison.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace e2e {

namespace {

using Channels = std::array<std::uint8_t, 3>;

Channels channels(QRgb p) {
    return {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
            static_cast<std::uint8_t>(qBlue(p))};
}

// Per channel, the least and the greatest value within `radius` of each pixel
// (a square, cut off at the picture's border): one pass along the rows, one down
// the columns.
struct Ranges {
    // Both are indexed by y * width + x, like the pixels of the picture.
    std::vector<Channels> low, high;
};

// Reads the rows as QRgb, so the image must already be in a 32-bit format. Two passes give the
// same result as scanning the square: at radius 2, 5 + 5 reads per pixel instead of 25.
Ranges neighbourhoodRanges(const QImage& image, int radius) {
    const int w = image.width(), h = image.height();
    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
    std::vector<Channels> rowLow(static_cast<std::size_t>(w) * h),
        rowHigh(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            Channels lo = channels(line[x]), hi = lo;
            for (int i = std::max(0, x - radius); i <= std::min(w - 1, x + radius); ++i) {
                const Channels c = channels(line[i]);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
            }
            rowLow[at(x, y)] = lo;
            rowHigh[at(x, y)] = hi;
        }
    }
    // The column pass widens copies and reads the untouched row results. Done in place, row y
    // would read row y - 1 already widened, and the range would creep down the picture past the
    // radius.
    Ranges r{rowLow, rowHigh};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Channels& lo = r.low[at(x, y)];
            Channels& hi = r.high[at(x, y)];
            for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j)
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], rowLow[at(x, j)][k]);
                    hi[k] = std::max(hi[k], rowHigh[at(x, j)][k]);
                }
        }
    return r;
}

// Summed over three channels, 0 to 765, with alpha ignored; the means below therefore divide by 3.
int difference(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

}  // namespace

EnlargedComparison compareEnlarged(const QImage& nowImage, const QImage& beforeImage, int dx,
                                   const std::function<bool(int, int)>& skip) {
    EnlargedComparison c;
    const QImage now = nowImage.convertToFormat(QImage::Format_RGB32);
    const QImage before = beforeImage.convertToFormat(QImage::Format_RGB32);
    // The result returned here has flat == 0, so matches() is false for pictures that cannot be
    // compared.
    if (now.size() != before.size() || dx < 0 || dx >= now.width()) return c;
    const int w = before.width(), h = before.height(), r = EnlargedComparison::kRadius,
              t = EnlargedComparison::kTolerance;
    const Ranges ranges = neighbourhoodRanges(before, r);

    // The pixels near edges, kept for the search over shifts.
    std::vector<QPoint> edges;
    double sumFlat = 0, sumEdge = 0;
    for (int y = 0; y < h; ++y) {
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* is = reinterpret_cast<const QRgb*>(now.constScanLine(y));
        for (int x = 0; x + dx < w; ++x) {
            // An empty skip leaves nothing out.
            if (skip && skip(x, y)) continue;
            const Channels lo = ranges.low[static_cast<std::size_t>(y) * w + x];
            const Channels hi = ranges.high[static_cast<std::size_t>(y) * w + x];
            bool isFlat = true;
            // All three channels must be nearly constant: with a tolerance of 2, a spread of 100
            // to 102 is flat and 100 to 103 is an edge.
            for (int k = 0; k < 3; ++k) isFlat = isFlat && hi[k] - lo[k] <= t;
            const Channels want = channels(was[x]), got = channels(is[x + dx]);
            bool off = false;
            for (int k = 0; k < 3; ++k) {
                // A flat pixel is held to its own colour, one near an edge to the widened range:
                // from 24 to 88, anything from 22 to 90 passes.
                off = off || (isFlat ? std::abs(got[k] - want[k]) > t
                                     : got[k] + t < lo[k] || got[k] > hi[k] + t);
            }
            const int d = difference(was[x], is[x + dx]);
            if (isFlat) {
                ++c.flat;
                c.flatOff += off ? 1 : 0;
                sumFlat += d;
            } else {
                ++c.nearEdge;
                c.outsideRange += off ? 1 : 0;
                sumEdge += d;
                edges.emplace_back(x, y);
            }
            // A negative x means none found yet, so this keeps the topmost pixel off, and the
            // leftmost in its row.
            if (off && c.firstOff.x() < 0) c.firstOff = QPoint(x, y);
        }
    }
    c.meanFlat = c.flat > 0 ? sumFlat / (3.0 * c.flat) : 0;
    c.meanNearEdge = c.nearEdge > 0 ? sumEdge / (3.0 * c.nearEdge) : 0;

    // Flat pixels stay flat under shifts up to the radius: only the pixels near
    // edges tell the shifts apart. Those whose shifted place would leave the
    // picture (or reach into the panel) are left out of every shift alike.
    constexpr int kColumns = EnlargedComparison::kTileColumns,
                  kRows = EnlargedComparison::kTileRows, kShifts = (2 * r + 1) * (2 * r + 1);
    // One run of kShifts sums per tile: at radius 2, 25 shifts for each of 12 tiles.
    std::vector<double> sums(static_cast<std::size_t>(kColumns) * kRows * kShifts, 0.0);
    std::vector<long> counts(static_cast<std::size_t>(kColumns) * kRows, 0);
    const int pictureWidth = w - dx;
    for (const QPoint& p : edges) {
        if (p.x() - r < 0 || p.x() + dx + r >= w || p.y() - r < 0 || p.y() + r >= h) continue;
        // Integer division picks the tile: at a height of 1080, row 359 falls in tile row 0 and
        // row 360 in tile row 1.
        const int tile = std::min(kRows - 1, p.y() * kRows / h) * kColumns +
                         std::min(kColumns - 1, p.x() * kColumns / pictureWidth);
        const QRgb was = reinterpret_cast<const QRgb*>(before.constScanLine(p.y()))[p.x()];
        ++counts[tile];
        // Counts through the shifts with sy outside and sx inside. The search below must use the
        // same order; at radius 2, (0, 0) is number 12.
        int shift = 0;
        for (int sy = -r; sy <= r; ++sy) {
            const auto* line = reinterpret_cast<const QRgb*>(now.constScanLine(p.y() + sy));
            for (int sx = -r; sx <= r; ++sx, ++shift)
                sums[static_cast<std::size_t>(tile) * kShifts + shift] +=
                    difference(was, line[p.x() + dx + sx]);
        }
    }
    for (int tile = 0; tile < kColumns * kRows; ++tile) {
        QPoint best(0, 0);
        if (counts[tile] > 0) {
            double least = -1;
            int shift = 0;
            for (int sy = -r; sy <= r; ++sy)
                for (int sx = -r; sx <= r; ++sx, ++shift) {
                    const double sum = sums[static_cast<std::size_t>(tile) * kShifts + shift];
                    // Sums are never negative, so -1 marks that none has been taken. On equal sums
                    // the earlier shift stays.
                    if (least < 0 || sum < least) {
                        least = sum;
                        best = QPoint(sx, sy);
                    }
                }
        }
        // Tiles without counted pixels add (0, 0) too, which keeps the list in grid order.
        c.tileShifts.push_back(best);
    }
    return c;
}

std::string EnlargedComparison::describe() const {
    std::ostringstream out;
    out << flat << " flat pixels, " << flatOff << " of them off by more than " << kTolerance
        << " (mean difference " << meanFlat << "); " << nearEdge << " pixels near edges, "
        << outsideRange << " of them outside their neighbourhood's range (mean difference "
        << meanNearEdge << ")";
    if (firstOff.x() >= 0)
        out << "; the first pixel off at " << firstOff.x() << ", " << firstOff.y();
    out << "; the parts of the picture lie best at";
    for (const QPoint& s : tileShifts) out << " (" << s.x() << ", " << s.y() << ")";
    out << " device pixels from the expected place";
    return out.str();
}

QImage blockPicture(QSize size, int block) {
    // Four levels per channel, 64 colours; 192 is not a level, so never silver.
    constexpr int kLevels[4] = {24, 88, 152, 216};
    // Rounded up, so a cut-off block at the border has a colour too: 100 pixels in blocks of 48
    // make 3 columns. block must be above zero.
    const int columns = (size.width() + block - 1) / block,
              rows = (size.height() + block - 1) / block;
    std::vector<int> colour(static_cast<std::size_t>(columns) * rows);
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            // A fixed hash of the block's place, so the same size and block give the same picture
            // on every run; unsigned overflow simply wraps.
            unsigned hash =
                static_cast<unsigned>(bx) * 73856093u ^ static_cast<unsigned>(by) * 19349663u;
            hash ^= hash >> 13;
            hash *= 0x5bd1e995u;
            hash ^= hash >> 15;
            int c = static_cast<int>(hash % 64);
            // -1 matches no colour, so border blocks have fewer to avoid. With left 5 and above 6,
            // a 5 moves on to 7.
            const int left = bx > 0 ? colour[by * columns + bx - 1] : -1;
            const int above = by > 0 ? colour[(by - 1) * columns + bx] : -1;
            while (c == left || c == above) c = (c + 1) % 64;
            colour[by * columns + bx] = c;
        }
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The colour number is three base-4 digits, one per channel: 27 gives levels 3, 2 and
            // 1, that is red 216, green 152, blue 88.
            const int c = colour[(y / block) * columns + x / block];
            line[x] = qRgb(kLevels[c & 3], kLevels[(c >> 2) & 3], kLevels[c >> 4]);
        }
    }
    return image;
}

}  // namespace e2e
