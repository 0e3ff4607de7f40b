// The overlay's undo history: the changes to the picture of one drawing, newest
// last, each kept as the pixels it replaced and no more.
//
// A step holds the state that is not on the screen: before it is undone, the
// state before the step; once undone, the state after it. Undo and redo both swap
// that state with the layers', so the two are exact inverses and a step never
// needs both copies at once.
//
// The drawing layer is cut into square tiles on a fixed grid; a step keeps the
// tiles it changed (a stroke: the parts of the tiles its segments reached;
// 再表示: the tiles where strokes were, and those of the new corner marker). A
// step that replaces the frozen picture (the stamp) also keeps that picture
// whole, the cut-out as it was, and the drawing layer as the tiles where it
// differs from that picture.
//
// The see-through colour's marker at the layer's bottom-left corner is drawn by the
// palette without a step of its own. A step that reaches that corner also keeps
// which of the corner's pixels it changed itself; undone or redone, it leaves the
// others as they are, so the colour a button set after it stays.
//
// Bound: at most kMaxSteps steps, and at most the byte budget (set per drawing)
// of kept pixels; the oldest steps go first, the newest always stays.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "imaging/raster.h"

namespace overlay {

// A rectangle of the drawing layer and its pixels at another time. The pixels may
// hold more than the rectangle (a stroke's tile cut down keeps its square's
// memory: a smaller copy would cost the heap more than it saves); `corner` is
// where the rectangle's top-left pixel lies in them.
struct Tile {
    QRect rect;
    imaging::Raster pixels;
    QPoint corner;

    // The kept row `y` of the rectangle (0 at its top).
    std::uint8_t* row(int y) { return pixels.scanLine(corner.y() + y) + 3 * corner.x(); }
    const std::uint8_t* row(int y) const {
        return pixels.scanLine(corner.y() + y) + 3 * corner.x();
    }
    imaging::TRGBStr pixel(int x, int y) const {
        return pixels.pixel(corner.x() + x, corner.y() + y);
    }
};

// The tiles of `layer` (tiles of kTileSide on a grid from its corner, clipped at its
// edges) in which it differs from `other` (all of them when the sizes differ), with
// the pixels of `from`, which has the layer's size (either of the two).
inline constexpr int kTileSide = 32;
std::vector<Tile> differingTiles(const imaging::Raster& layer, const imaging::Raster& other,
                                 const imaging::Raster& from);
// Exchanges each tile's pixels with the layer's in its rectangle; returns the
// rectangle that holds them all.
QRect swapTiles(imaging::Raster& layer, std::vector<Tile>& tiles);
// A region of few rectangles that holds the tiles: in each row of the grid, tiles
// less than a tile's side apart become one rectangle over them all. Painting a
// rectangle costs much more per row than per pixel, so a few more pixels in fewer
// rectangles paint sooner than the tiles one by one. Only what lies in `clip` (when
// it is not empty) is kept.
QRegion tileRegion(const std::vector<Tile>& tiles, const QRect& clip = {});
// Puts the tiles' pixels into the layer (those that lie inside it).
void pasteTiles(imaging::Raster& layer, const std::vector<Tile>& tiles);

struct Step;
// Notes which pixels of the marker's corner a step of tiles changed, with the layer
// as the step left it and the tiles as they were before it.
void noteCorner(Step& step, const imaging::Raster& layer);
// After swapTiles(layer, step.tiles): gives the corner's pixels that the step did
// not change their values back, so that only the step's own pixels were exchanged.
void keepOthersInCorner(imaging::Raster& layer, Step& step);

// The square at the layer's bottom-left corner that holds the see-through colour's
// marker (at display scales up to 7), clipped to the layer.
inline constexpr int kCornerSide = 2 * kTileSide;
QRect markerCorner(const imaging::Raster& layer);

// The floating cut-out as a whole step keeps it.
struct CutOutState {
    imaging::Raster picture;
    QRect geometry;
    bool shown = false;
    bool transparent = false;
    bool exists = false;  // RFLG2
    bool cutButton = true;
    bool deselectButton = false;
    bool clearButton = false;
};

struct Step {
    std::vector<Tile> tiles;  // of the drawing layer
    // The part of the tiles where the step changed pixels: all that undo and redo
    // paint again (a stroke's rectangle, not its tiles' rounded-out one).
    QRect changed;
    // A whole step only: the frozen picture and the cut-out; the tiles are then
    // the drawing layer's differences from `frozen`.
    bool whole = false;
    imaging::Raster frozen;
    CutOutState cutOut;
    // Where the tiles meet the marker's corner (empty elsewhere), and which of its
    // pixels the step changed, row by row.
    QRect corner;
    std::vector<bool> ownCorner;

    std::size_t bytes() const;
};

// Gathers a stroke: before each segment is drawn, the tiles it may reach that are
// not saved yet are copied, so the stroke's step holds each tile as it was before
// the stroke began. When the stroke ends, each tile's rectangle is cut down to the
// part of it that the segments reached: outside that part the pixels never
// changed, and undo and redo then swap and paint only what a stroke can have
// touched.
class StrokeRecorder {
  public:
    bool open() const { return open_; }
    // Opens a stroke on a layer of this size (when none is open).
    void start(const imaging::Raster& layer);
    // Saves what the next change inside `reach` would overwrite (opens a stroke).
    void save(const imaging::Raster& layer, const QRect& reach);
    // Adds a tile saved elsewhere (its pixels as they were before the stroke),
    // unless that tile is saved already; it is kept whole. The stroke must be open.
    void add(Tile tile);
    // True when the tile at the grid's column and row is saved.
    bool saved(int column, int row) const;
    // The stroke so far as a step, its tiles cut down to their reached parts; the
    // recorder is closed and empty again.
    Step finish();
    // Closes the recorder without a step.
    void discard() noexcept;

  private:
    bool open_ = false;
    QRect changed_;
    int columns_ = 0;
    std::vector<int> saved_;  // per tile of the grid: its index in tiles_, or -1
    std::vector<Tile> tiles_;
    std::vector<QRect> reached_;  // per saved tile: the part of it the segments reached
};

class History {
  public:
    static constexpr int kMaxSteps = 64;

    // The bytes of pixels the steps may keep in all; the oldest steps are dropped
    // to stay within it.
    void setByteBudget(std::size_t bytes) { budget_ = bytes; }
    std::size_t byteBudget() const { return budget_; }
    // Drops every step and its memory.
    void clear();

    // A new change: the steps undone before it can no longer be redone.
    void record(Step step);

    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    std::size_t undoCount() const { return done_.size(); }
    std::size_t redoCount() const { return undone_.size(); }
    std::size_t bytes() const;

    // The step to undo (or redo) next; the caller swaps its state with the layers'
    // and then calls undone() (or redone()).
    Step& nextUndo() { return done_.back(); }
    Step& nextRedo() { return undone_.back(); }
    void undone();
    void redone();

  private:
    void trim();

    std::deque<Step> done_;
    std::vector<Step> undone_;
    std::size_t budget_ = 0;
};

}  // namespace overlay
