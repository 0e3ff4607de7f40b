// The frozen picture as a scaled Wayland output shows it, against the output as it
// was. The program reads the output's device pixels through the portal, reduces
// them to the X screen's logical size by area averaging and shows them in an X11
// window, which the compositor enlarges back to device pixels. Neither step is
// exact where colours change within a few device pixels, so the desktop is made of
// flat blocks whose edges lie on whole logical pixels (blockPicture), and the
// comparison splits the pixels in two:
//
// - a pixel whose neighbourhood (kRadius device pixels each way) in the picture
//   before is one colour is "flat": averaging flat pixels and enlarging a flat
//   area both give that colour, so it must come back within kTolerance per channel;
// - a pixel near an edge may come back as any mixture of its neighbourhood: it
//   must lie within that neighbourhood's range per channel (again within
//   kTolerance). A reduction reads at most 2 device pixels beside a pixel at the
//   scales up to 2, and the compositor's interpolation no further.
//
// A stretch, a wrong factor or a shift by more than kRadius puts edges where the
// picture before was flat. A shift of one or two device pixels stays within the
// ranges, so the place is measured as well: in each part of a kTiles grid over the
// picture, the mean difference over the pixels near edges (the only ones that
// change with such a shift) must be smallest at the expected place among every
// shift up to kRadius each way. A uniform shift moves every part; a stretch moves
// the parts far from the panel (a picture one logical pixel narrower than the
// screen, stretched over it, is two device pixels off at the right at scale 2).
// The mean itself is reported, not bounded: it depends on how sharp the edges were
// before (sway's background helper already blends them at 1.5) and on how the
// compositor enlarges (by whole pixels at 2, interpolated at 1.5).
//
// Flat blocks cannot tell an area average from other reductions that keep flat
// areas (every pixel of a block averages to the block's colour); that difference is
// for the reduction's own tests.
#pragma once

#include <QImage>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct EnlargedComparison {
    static constexpr int kRadius = 2;
    static constexpr int kTolerance = 2;
    static constexpr int kTileColumns = 4, kTileRows = 3;

    long flat = 0;            // flat pixels compared
    long flatOff = 0;         // of those, off by more than kTolerance in a channel
    long nearEdge = 0;        // pixels near an edge compared
    long outsideRange = 0;    // of those, outside their neighbourhood's range
    double meanFlat = 0;      // mean absolute difference per channel, flat pixels
    double meanNearEdge = 0;  // the same near edges, at the expected place
    QPoint firstOff{-1, -1};  // the first pixel off (picture coordinates), if any
    // Per part of the grid (row by row), the shift from the expected place (in
    // device pixels) at which its pixels near edges differ least; (0, 0) for a part
    // without such pixels.
    std::vector<QPoint> tileShifts;

    bool placed() const {
        for (const QPoint& s : tileShifts)
            if (s != QPoint(0, 0)) return false;
        return true;
    }
    bool matches() const { return flat > 0 && flatOff == 0 && outsideRange == 0 && placed(); }
    std::string describe() const;
};

// Compares `now` at (x + dx, y) with `before` at (x, y) for every pixel of
// `before` with x + dx inside `now` (both pictures of the whole output, the same
// size), leaving out the pixels for which `skip(x, y)` holds.
EnlargedComparison compareEnlarged(const QImage& now, const QImage& before, int dx,
                                   const std::function<bool(int, int)>& skip);

// Flat blocks of `block` x `block` device pixels, each of one colour, neighbours
// always different, silver (192, 192, 192) never used. With `block` a multiple of
// the device pixels in a whole number of logical pixels (48 at 2 and at 1.5), a
// reduction and enlargement of it is exact inside the blocks.
QImage blockPicture(QSize size, int block);

}  // namespace e2e
