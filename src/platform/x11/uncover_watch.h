// When has the screen caught up after one of our windows went away?
//
// Under a compositing window manager the place a window leaves is repainted in one
// of the manager's later frames, from what the windows beneath already hold; until
// then the screen still shows the window there. The watch is handed the window's
// surroundings as they looked just before the window went (`before`: the window,
// its frame and a margin around them, where a manager draws a shadow), where in
// them the window itself lies, and then successive reads of the same place; it says
// the screen is ready when
//   - the window has left: at most one in kMostTilesLeft of the window's own 4 x 4
//     tiles still equals its pixels there exactly (what lies beneath can match a
//     flat part of the window by chance; a window that is still shown matches almost
//     everywhere, even when a part of it (a button, the hint over it) has changed in
//     the meantime), and
//   - the whole place, shadow included, has held the same pixels for kSteadyFor,
//     longer than a frame of the manager at 60 Hz, so that a fade or a shrinking
//     window is seen to go on rather than frozen halfway. Once the place has been
//     seen changing from one new picture to another (an animation), it must stay
//     still for kSteadyAfterMotion, and
//   - the window was not seen gone before the manager had let go of it, or the place
//     has changed since the manager did. A window made see-through before it is
//     unmapped can vanish in a frame of its own while the manager still holds it:
//     GNOME's (mutter) paints that frame with the window's shadow still around it,
//     and on a loaded machine takes the shadow away 30-40 ms later, once it has
//     handled the unmap; a still place in between proves nothing.
// Each read comes with what the caller knows of the manager's hold on the window
// (Hold): asked just before and just after the read.
// Where the place's picture at rest after one of our windows last left it is known
// (`atRest`: the window came back to the same place, over the same desktop), a read
// that equals it exactly, made after the manager let go of the window (and, for a
// window seen gone early, after the manager's frame that followed), is ready at
// once: the screen shows there what it showed once everything had come to rest, and
// the manager holds nothing more of the window to paint. A read that differs from it
// in any pixel waits for the stillness as ever.
// The caller bounds the whole wait; the watch never says ready early to save time.
// It also tells the caller whether the window's place is still untouched: every
// read so far exactly the window as it was, so the manager has not painted a single
// frame there since the window went (a slow frame, not a place that cannot show the
// window gone: that one changes when the window goes, and comes to rest still
// looking like it).
// A window that does not share any of the screen (an empty rectangle) is ready at once.
#pragma once

#include <chrono>

#include "imaging/raster.h"

namespace platform {

class UncoverWatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kTile = 4;
    static constexpr int kMostTilesLeft = 8;  // at most 1 in 8 tiles still the window's
    static constexpr std::chrono::milliseconds kSteadyFor{20};
    static constexpr std::chrono::milliseconds kSteadyAfterMotion{50};

    // The window's rectangle inside the watched place.
    struct Inner {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Inner&) const = default;
    };

    // Whether the window manager had let go of the window (handled its unmap) around
    // a read.
    enum class Hold {
        Released,   // already before the read (or nothing is known of it)
        Releasing,  // not before the read, but just after it: the order is unknown
        Held,       // still after the read
    };

    // The window is the whole place.
    explicit UncoverWatch(imaging::Raster before);
    // The window is `window` within the place `before` shows (clipped to it);
    // `atRest` as above, or empty.
    UncoverWatch(imaging::Raster before, Inner window, imaging::Raster atRest = {});

    // Takes one read of the place (the same size as `before`) made at `at`; returns
    // whether the screen is ready now. Reads of another size are taken as a change.
    bool look(const imaging::Raster& now, Clock::time_point at, Hold hold = Hold::Released);

    bool ready() const { return ready_; }
    // Whether every read so far was the window's own place exactly as it was before
    // it went (true before the first read).
    bool untouched() const { return untouched_; }
    // How many of the window's tiles in the last read still equal its pixels, of how many.
    int tilesLeft() const { return tilesLeft_; }
    int tiles() const { return tiles_; }
    // How many times the place changed from one read to the next, after the first
    // change away from the window (the manager's last frame after letting go of a
    // window seen gone early is not counted).
    int motions() const { return motions_; }
    // Whether the window was seen gone while the manager still held it.
    bool goneEarly() const { return goneEarly_; }
    // Whether it became ready by a read equal to `atRest`.
    bool sawAtRest() const { return sawAtRest_; }
    // The last read.
    const imaging::Raster& lastRead() const { return last_; }

  private:
    int countTilesLeft(const imaging::Raster& now) const;
    bool innerEqualsBefore(const imaging::Raster& now) const;

    imaging::Raster before_;
    Inner inner_;
    imaging::Raster atRest_;
    imaging::Raster last_;
    bool haveLast_ = false;
    Clock::time_point steadySince_{};
    int tiles_ = 0;
    int tilesLeft_ = 0;
    int motions_ = 0;
    bool left_ = false;
    bool ready_ = false;
    bool untouched_ = true;
    bool goneEarly_ = false;
    bool released_ = false;  // the manager had let go by the end of an earlier read
    bool changedSinceRelease_ = false;
    bool sawAtRest_ = false;
};

}  // namespace platform
