// When has the screen caught up after one of our windows went away?
//
// Under a compositing window manager the place a window leaves is repainted in one
// of the manager's later frames, from what the windows beneath already hold; until
// then the screen still shows the window there. The watch is handed the window's
// place as it looked just before the window went (`before`) and then successive
// reads of that place; it says the screen is ready when
//   - the window has left: at most one in kMostTilesLeft of the place's 4 x 4 tiles
//     still equals the window's pixels there exactly (what lies beneath can match a
//     flat part of the window by chance; a window that is still shown matches almost
//     everywhere, even when a part of it (a button, the hint over it) has changed in
//     the meantime), and
//   - the place has held the same pixels for kSteadyFor, longer than a frame of the
//     manager at 60 Hz, so that a fade or a shrinking window is seen to go on rather
//     than frozen halfway. Once the place has been seen changing from one new
//     picture to another (an animation), it must stay still for kSteadyAfterMotion.
// The caller bounds the whole wait; the watch never says ready early to save time.
// It also tells the caller whether the place is still untouched: every read so far
// exactly the window as it was, so the manager has not painted a single frame there
// since the window went (a slow frame, not a place that cannot show the window
// gone: that one changes when the window goes, and comes to rest still looking
// like it).
// A place that the window does not share with the screen at all (an empty
// rectangle) is ready at once.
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

    explicit UncoverWatch(imaging::Raster before);

    // Takes one read of the place (the same size as `before`) made at `at`; returns
    // whether the screen is ready now. Reads of another size are taken as a change.
    bool look(const imaging::Raster& now, Clock::time_point at);

    bool ready() const { return ready_; }
    // Whether every read so far was the window's place exactly as it was before it
    // went (true before the first read).
    bool untouched() const { return untouched_; }
    // How many tiles of the last read still equal the window's pixels, of how many.
    int tilesLeft() const { return tilesLeft_; }
    int tiles() const { return tiles_; }
    // How many times the place changed from one read to the next, after the first
    // change away from the window.
    int motions() const { return motions_; }

  private:
    int countTilesLeft(const imaging::Raster& now) const;

    imaging::Raster before_;
    imaging::Raster last_;
    bool haveLast_ = false;
    Clock::time_point steadySince_{};
    int tiles_ = 0;
    int tilesLeft_ = 0;
    int motions_ = 0;
    bool left_ = false;
    bool ready_ = false;
    bool untouched_ = true;
};

}  // namespace platform
