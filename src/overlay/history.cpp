#include "history.h"

#include <algorithm>
#include <cstring>

namespace overlay {

namespace {

// The rectangle's pixels of `from` as a raster of their own.
imaging::Raster copyOut(const imaging::Raster& from, const QRect& r) {
    imaging::Raster out = imaging::Raster::uninitialized(r.width(), r.height());
    const std::size_t bytes = static_cast<std::size_t>(r.width()) * 3;
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.scanLine(y), from.scanLine(r.top() + y) + 3 * r.left(), bytes);
    return out;
}

QRect tileAt(int column, int row, int width, int height) {
    return QRect(column * kTileSide, row * kTileSide, kTileSide, kTileSide)
        .intersected(QRect(0, 0, width, height));
}

bool sameTile(const imaging::Raster& a, const imaging::Raster& b, const QRect& r) {
    const std::size_t bytes = static_cast<std::size_t>(r.width()) * 3;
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
            if (!comparable || !sameTile(layer, other, r)) tiles.push_back({r, copyOut(from, r)});
        }
    return tiles;
}

QRect swapTiles(imaging::Raster& layer, std::vector<Tile>& tiles) {
    QRect all;
    std::uint8_t line[3 * kTileSide];
    for (Tile& t : tiles) {
        const std::size_t bytes = static_cast<std::size_t>(t.rect.width()) * 3;
        for (int y = 0; y < t.rect.height(); ++y) {
            std::uint8_t* mine = layer.scanLine(t.rect.top() + y) + 3 * t.rect.left();
            std::uint8_t* kept = t.pixels.scanLine(y);
            std::memcpy(line, mine, bytes);
            std::memcpy(mine, kept, bytes);
            std::memcpy(kept, line, bytes);
        }
        all |= t.rect;
    }
    return all;
}

QRegion tileRegion(const std::vector<Tile>& tiles) {
    std::vector<QRect> rects;
    rects.reserve(tiles.size());
    for (const Tile& t : tiles) rects.push_back(t.rect);
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    // Neighbours in a row become one rectangle; rows are added top to bottom, which a
    // region appends without searching.
    QRegion region;
    for (std::size_t i = 0; i < rects.size();) {
        QRect run = rects[i];
        std::size_t j = i + 1;
        while (j < rects.size() && rects[j].top() == run.top() &&
               rects[j].left() == run.right() + 1 && rects[j].height() == run.height()) {
            run.setRight(rects[j].right());
            ++j;
        }
        region += run;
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
            std::memcpy(layer.scanLine(t.rect.top() + y) + 3 * t.rect.left(), t.pixels.scanLine(y),
                        bytes);
    }
}

std::size_t Step::bytes() const {
    std::size_t n = frozen.byteCount() + cutOut.picture.byteCount();
    for (const Tile& t : tiles) n += t.pixels.byteCount();
    return n;
}

void StrokeRecorder::start(const imaging::Raster& layer) {
    if (open_) return;
    open_ = true;
    changed_ = QRect();
    columns_ = (layer.width() + kTileSide - 1) / kTileSide;
    const int rows = (layer.height() + kTileSide - 1) / kTileSide;
    saved_.assign(static_cast<std::size_t>(columns_) * rows, false);
    tiles_.clear();
}

void StrokeRecorder::save(const imaging::Raster& layer, const QRect& reach) {
    const int w = layer.width(), h = layer.height();
    start(layer);
    const QRect r = reach.intersected(QRect(0, 0, w, h));
    if (r.isEmpty()) return;
    changed_ |= r;
    for (int row = r.top() / kTileSide; row <= r.bottom() / kTileSide; ++row)
        for (int column = r.left() / kTileSide; column <= r.right() / kTileSide; ++column) {
            if (saved(column, row)) continue;
            saved_[static_cast<std::size_t>(row) * columns_ + column] = true;
            const QRect t = tileAt(column, row, w, h);
            tiles_.push_back({t, copyOut(layer, t)});
        }
}

void StrokeRecorder::add(Tile tile) {
    const int column = tile.rect.left() / kTileSide, row = tile.rect.top() / kTileSide;
    if (saved(column, row)) return;
    saved_[static_cast<std::size_t>(row) * columns_ + column] = true;
    changed_ |= tile.rect;
    tiles_.push_back(std::move(tile));
}

bool StrokeRecorder::saved(int column, int row) const {
    return saved_[static_cast<std::size_t>(row) * columns_ + column];
}

Step StrokeRecorder::finish() {
    Step step;
    step.tiles = std::move(tiles_);
    step.changed = changed_;
    tiles_.clear();
    saved_.clear();
    open_ = false;
    return step;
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
    undone_.clear();
    done_.push_back(std::move(step));
    trim();
}

void History::undone() {
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
}

void History::redone() {
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    trim();
}

void History::trim() {
    while (
        done_.size() > 1 &&
        (done_.size() + undone_.size() > static_cast<std::size_t>(kMaxSteps) || bytes() > budget_))
        done_.pop_front();
}

}  // namespace overlay
