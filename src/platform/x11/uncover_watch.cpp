#include "platform/x11/uncover_watch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

int tilesAlong(int pixels) {
    return (pixels + UncoverWatch::kTile - 1) / UncoverWatch::kTile;
}

bool sameSize(const imaging::Raster& a, const imaging::Raster& b) {
    return a.width() == b.width() && a.height() == b.height();
}

}  // namespace

UncoverWatch::UncoverWatch(imaging::Raster before) : before_(std::move(before)) {
    tiles_ = tilesAlong(before_.width()) * tilesAlong(before_.height());
}

int UncoverWatch::countTilesLeft(const imaging::Raster& now) const {
    const int columns = tilesAlong(before_.width());
    int left = 0;
    for (int ty = 0; ty < before_.height(); ty += kTile) {
        const int rows = std::min(kTile, before_.height() - ty);
        for (int t = 0; t < columns; ++t) {
            const int x = t * kTile;
            const auto bytes = static_cast<std::size_t>(std::min(kTile, before_.width() - x)) * 3;
            bool same = true;
            for (int y = ty; same && y < ty + rows; ++y)
                same =
                    std::memcmp(before_.scanLine(y) + 3 * x, now.scanLine(y) + 3 * x, bytes) == 0;
            left += same;
        }
    }
    return left;
}

bool UncoverWatch::look(const imaging::Raster& now, Clock::time_point at) {
    if (ready_) return true;
    if (tiles_ == 0) return ready_ = true;
    const bool changed = !haveLast_ || !sameSize(now, last_) || !(now == last_);
    if (changed) {
        // A change after the window had already left: something is moving there.
        if (haveLast_ && left_) ++motions_;
        steadySince_ = at;
        last_ = now;
        haveLast_ = true;
        // A read of another size cannot be compared: the window counts as still there.
        tilesLeft_ = sameSize(now, before_) ? countTilesLeft(now) : tiles_;
        untouched_ = untouched_ && tilesLeft_ == tiles_ && now == before_;
        left_ = tilesLeft_ * kMostTilesLeft <= tiles_;
    }
    const Clock::duration steady = motions_ > 0 ? kSteadyAfterMotion : kSteadyFor;
    ready_ = left_ && at - steadySince_ >= steady;
    return ready_;
}

}  // namespace platform
