/*
 * Saves the pixels a change to the drawing layer overwrites and trades them back and forth for
 * undo and redo. Tiles gathered by StrokeRecorder, or compared out of two rasters by
 * differingTiles, become a Step, which History::record puts on the stack of done steps. An undo
 * takes nextUndo, exchanges its pixels through swapTiles, lets keepOthersInCorner put back what
 * the step did not change, and ends with undone; redo runs the same exchange from the other stack.
 * noteCorner has to see the tiles before their first swap, while they still hold the old pixels
 * and the layer the new ones. Everything relies on tiles staying within their own square of one
 * fixed grid, so that no two of a step overlap.
 */
#include "history.h"

#include <algorithm>
#include <cstring>

#include "imaging/transform_engine.h"

namespace overlay {

namespace {

// At least this many pixels in all before swapTiles() offers tiles to the helper
// thread.
constexpr std::int64_t kSwapThreadedWork = std::int64_t{1} << 14;

// The rectangle's pixels of `from` as a raster of their own.
imaging::Raster copyOut(const imaging::Raster& from, const QRect& r) {
    // The loop fills every pixel, so clearing the raster first would be wasted. The rectangle must
    // lie inside `from`: nothing here clips it.
    imaging::Raster out = imaging::Raster::uninitialized(r.width(), r.height());
    const std::size_t bytes = static_cast<std::size_t>(r.width()) * 3;
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.scanLine(y), from.scanLine(r.top() + y) + 3 * r.left(), bytes);
    return out;
}

// Squares at the right and bottom edges come out smaller: in a layer 100 pixels wide, column 3
// starts at 96 and is 4 pixels wide.
QRect tileAt(int column, int row, int width, int height) {
    return QRect(column * kTileSide, row * kTileSide, kTileSide, kTileSide)
        .intersected(QRect(0, 0, width, height));
}

// Exchanges two short runs of bytes (a tile's row, at most 96) in place, 16 bytes
// at a time: a row is too short for a library call's set-up to pay.
void swapBytes(std::uint8_t* a, std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint8_t x[16], y[16];
        std::memcpy(x, a + i, 16);
        std::memcpy(y, b + i, 16);
        std::memcpy(a + i, y, 16);
        std::memcpy(b + i, x, 16);
    }
    // A full tile's row of 96 bytes is six blocks and leaves nothing here; a 4-pixel edge tile's
    // 12 bytes are all exchanged here.
    for (; i < n; ++i) std::swap(a[i], b[i]);
}

bool sameTile(const imaging::Raster& a, const imaging::Raster& b, const QRect& r) {
    const std::size_t bytes = static_cast<std::size_t>(r.width()) * 3;
    // QRect's bottom() is the last row inside the rectangle, hence <=.
    for (int y = r.top(); y <= r.bottom(); ++y)
        if (std::memcmp(a.scanLine(y) + 3 * r.left(), b.scanLine(y) + 3 * r.left(), bytes) != 0)
            return false;
    return true;
}

}  // namespace

std::vector<Tile> differingTiles(const imaging::Raster& layer, const imaging::Raster& other,
                                 const imaging::Raster& from) {
    std::vector<Tile> tiles;
    const int w = layer.width(), h = layer.height();
    // Rasters of different sizes differ everywhere.
    const bool comparable = other.width() == w && other.height() == h;
    for (int row = 0; row * kTileSide < h; ++row)
        for (int column = 0; column * kTileSide < w; ++column) {
            const QRect r = tileAt(column, row, w, h);
            // The size test comes first because sameTile reads both rasters at the layer's
            // coordinates, which a smaller `other` does not have.
            if (!comparable || !sameTile(layer, other, r))
                tiles.push_back({r, copyOut(from, r), {}});
        }
    return tiles;
}

QRect swapTiles(imaging::Raster& layer, std::vector<Tile>& tiles) {
    QRect all;
    std::int64_t work = 0;
    for (const Tile& t : tiles) {
        all |= t.rect;
        work += static_cast<std::int64_t>(t.rect.width()) * t.rect.height();
    }
    // Bound by the memory's answers to many short rows, not by arithmetic: two
    // cores asking at once halve the wait from a few tiles on.
    imaging::detail::Engine engine = imaging::detail::bestEngine();
    // Sixteen full tiles reach this threshold: 16 * 32 * 32 = 16384 pixels.
    engine.minThreadedWork = kSwapThreadedWork;
    // The "rows" shared out are indices into `tiles`. Threads may work side by side because the
    // tiles cover separate parts of the layer; overlapping ones would race and would not swap back
    // exactly.
    imaging::detail::forRowChunks(
        static_cast<int>(tiles.size()), work, engine, [&](int first, int last, int) {
            for (int i = first; i < last; ++i) {
                Tile& t = tiles[static_cast<std::size_t>(i)];
                const std::size_t bytes = static_cast<std::size_t>(t.rect.width()) * 3;
                for (int y = 0; y < t.rect.height(); ++y)
                    swapBytes(layer.scanLine(t.rect.top() + y) + 3 * t.rect.left(), t.row(y),
                              bytes);
            }
        });
    return all;
}

QRegion tileRegion(const std::vector<Tile>& tiles, const QRect& clip) {
    std::vector<QRect> rects;
    rects.reserve(tiles.size());
    for (const Tile& t : tiles) rects.push_back(t.rect);
    // A tile cut down to its reached part still lies in its grid row, so dividing its top by the
    // side finds that row.
    const auto band = [](const QRect& r) { return r.top() / kTileSide; };
    std::sort(rects.begin(), rects.end(), [&band](const QRect& a, const QRect& b) {
        return band(a) != band(b) ? band(a) < band(b) : a.left() < b.left();
    });
    // The rows of the grid are added top to bottom, each left to right: the
    // rectangles never overlap, and a region appends them without searching.
    QRegion region;
    for (std::size_t i = 0; i < rects.size();) {
        QRect run = rects[i];
        std::size_t j = i + 1;
        // A gap of up to 32 pixels is bridged: after a run ending at x = 31, a tile starting at 64
        // still joins, one starting at 96 begins a new run.
        while (j < rects.size() && band(rects[j]) == band(run) &&
               rects[j].left() <= run.right() + 1 + kTileSide) {
            run |= rects[j];
            ++j;
        }
        // An empty clip means no clipping, so a caller whose own clip comes out empty gets the
        // whole region, not an empty one.
        if (!clip.isEmpty()) run &= clip;
        if (!run.isEmpty()) region += run;
        i = j;
    }
    return region;
}

void pasteTiles(imaging::Raster& layer, const std::vector<Tile>& tiles) {
    const QRect whole(0, 0, layer.width(), layer.height());
    for (const Tile& t : tiles) {
        if (!whole.contains(t.rect)) continue;  // of a layer of another size
        const std::size_t bytes = static_cast<std::size_t>(t.rect.width()) * 3;
        for (int y = 0; y < t.rect.height(); ++y)
            std::memcpy(layer.scanLine(t.rect.top() + y) + 3 * t.rect.left(), t.row(y), bytes);
    }
}

QRect markerCorner(const imaging::Raster& layer) {
    // In a layer 40 pixels high the square would start at row -24; the intersection leaves rows 0
    // to 39.
    return QRect(0, layer.height() - kCornerSide, kCornerSide, kCornerSide)
        .intersected(QRect(0, 0, layer.width(), layer.height()));
}

void noteCorner(Step& step, const imaging::Raster& layer) {
    const QRect corner = markerCorner(layer);
    step.corner = QRect();
    step.ownCorner.clear();
    for (const Tile& t : step.tiles) step.corner |= t.rect.intersected(corner);
    if (step.corner.isEmpty()) return;
    const QRect& c = step.corner;
    // One flag per pixel of the corner rectangle, row by row. With a corner 64 wide whose top is
    // 36, pixel (5, 40) has flag 4 * 64 + 5 = 261. Places no tile covers stay false.
    step.ownCorner.assign(static_cast<std::size_t>(c.width()) * c.height(), false);
    for (const Tile& t : step.tiles) {
        const QRect part = t.rect.intersected(c);
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                if (!(t.pixel(x - t.rect.left(), y - t.rect.top()) == layer.pixel(x, y)))
                    step.ownCorner[static_cast<std::size_t>(y - c.top()) * c.width() +
                                   (x - c.left())] = true;
    }
}

void keepOthersInCorner(imaging::Raster& layer, Step& step) {
    const QRect& c = step.corner;
    if (c.isEmpty()) return;
    for (Tile& t : step.tiles) {
        const QRect part = t.rect.intersected(c);
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) {
                if (step.ownCorner[static_cast<std::size_t>(y - c.top()) * c.width() +
                                   (x - c.left())])
                    continue;
                std::uint8_t* mine = layer.scanLine(y) + 3 * x;
                std::uint8_t* kept = t.row(y - t.rect.top()) + 3 * (x - t.rect.left());
                // swapTiles has just exchanged this pixel too; a second exchange cancels that on
                // both sides, so the same code serves undo and redo.
                std::swap_ranges(mine, mine + 3, kept);
            }
    }
}

std::size_t Step::bytes() const {
    // The flags are counted as packed bits: a 64 by 64 corner takes 512 bytes. Tiles count with
    // their full rasters, including pixels outside a cut-down rectangle.
    std::size_t n = frozen.byteCount() + cutOut.picture.byteCount() + ownCorner.size() / 8;
    for (const Tile& t : tiles) n += t.pixels.byteCount();
    return n;
}

void StrokeRecorder::start(const imaging::Raster& layer) {
    if (open_) return;
    open_ = true;
    changed_ = QRect();
    // Rounded up so that a partial tile at the edge has its entry: a width of 100 gives 131 / 32 =
    // 4 columns. The layer must keep this size while the stroke is open, since saved_ is indexed
    // by it.
    columns_ = (layer.width() + kTileSide - 1) / kTileSide;
    const int rows = (layer.height() + kTileSide - 1) / kTileSide;
    saved_.assign(static_cast<std::size_t>(columns_) * rows, -1);
    tiles_.clear();
    reached_.clear();
}

void StrokeRecorder::save(const imaging::Raster& layer, const QRect& reach) {
    const int w = layer.width(), h = layer.height();
    start(layer);
    const QRect r = reach.intersected(QRect(0, 0, w, h));
    if (r.isEmpty()) return;
    changed_ |= r;
    for (int row = r.top() / kTileSide; row <= r.bottom() / kTileSide; ++row)
        for (int column = r.left() / kTileSide; column <= r.right() / kTileSide; ++column) {
            int& index = saved_[static_cast<std::size_t>(row) * columns_ + column];
            // The first copy holds the pixels from before the stroke and must not be replaced by
            // half-drawn ones; just the reached part grows.
            if (index >= 0) {
                reached_[static_cast<std::size_t>(index)] |=
                    r & tiles_[static_cast<std::size_t>(index)].rect;
                continue;
            }
            // The tile is copied whole even if little of it is reached, so later segments need no
            // further copy. A reach over x = 20 to 40 saves columns 0 and 1 and notes 20 to 31 and
            // 32 to 40.
            const QRect t = tileAt(column, row, w, h);
            index = static_cast<int>(tiles_.size());
            tiles_.push_back({t, copyOut(layer, t), {}});
            reached_.push_back(r & t);
        }
}

void StrokeRecorder::add(Tile tile) {
    const int column = tile.rect.left() / kTileSide, row = tile.rect.top() / kTileSide;
    int& index = saved_[static_cast<std::size_t>(row) * columns_ + column];
    // The first tile saved for a square wins, so 再表示 can add its tiles from before the wipe and
    // then those of the new marker without losing the older pixels.
    if (index >= 0) return;
    index = static_cast<int>(tiles_.size());
    changed_ |= tile.rect;
    reached_.push_back(tile.rect);
    tiles_.push_back(std::move(tile));
}

bool StrokeRecorder::saved(int column, int row) const {
    return saved_[static_cast<std::size_t>(row) * columns_ + column] >= 0;
}

Step StrokeRecorder::finish() {
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        Tile& t = tiles_[i];
        const QRect part = reached_[i];
        if (part == t.rect) continue;
        // The pixels stay put and the offset moves: a tile at (32, 0) reached from (40, 4) gets
        // corner (8, 4). This must precede the change of t.rect, which it reads.
        t.corner += part.topLeft() - t.rect.topLeft();
        t.rect = part;
    }
    Step step;
    step.tiles = std::move(tiles_);
    step.changed = changed_;
    discard();
    return step;
}

void StrokeRecorder::discard() noexcept {
    tiles_.clear();
    reached_.clear();
    saved_.clear();
    open_ = false;
}

void History::clear() {
    done_.clear();
    undone_.clear();
}

std::size_t History::bytes() const {
    std::size_t n = 0;
    for (const Step& s : done_) n += s.bytes();
    for (const Step& s : undone_) n += s.bytes();
    return n;
}

void History::record(Step step) {
    // Emptied before trim(), so steps that can no longer be redone do not push out older ones.
    undone_.clear();
    done_.push_back(std::move(step));
    trim();
}

void History::undone() {
    // The stack must not be empty: canUndo() has to be true before this call, as canRedo() before
    // redone().
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
}

void History::redone() {
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    trim();
}

void History::trim() {
    // Undone steps count towards both limits but are not dropped here. With 40 done and 25 undone,
    // 65 exceeds 64 and the oldest done step goes. While the budget is still 0, any kept pixels
    // reduce the done steps to the newest.
    while (
        done_.size() > 1 &&
        (done_.size() + undone_.size() > static_cast<std::size_t>(kMaxSteps) || bytes() > budget_))
        done_.pop_front();
}

}  // namespace overlay
