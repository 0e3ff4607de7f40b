#include "platform/x11/uncover_watch.h"

#include <algorithm>
#include <climits>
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

UncoverWatch::Inner clipped(UncoverWatch::Inner r, const imaging::Raster& place) {
    const int x0 = std::clamp(r.x, 0, place.width());
    const int y0 = std::clamp(r.y, 0, place.height());
    const int x1 = std::clamp(r.x + std::max(r.width, 0), x0, place.width());
    const int y1 = std::clamp(r.y + std::max(r.height, 0), y0, place.height());
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

UncoverWatch::UncoverWatch(imaging::Raster before)
    : UncoverWatch(std::move(before), Inner{0, 0, INT_MAX / 2, INT_MAX / 2}) {}

UncoverWatch::UncoverWatch(imaging::Raster before, Inner window, imaging::Raster atRest)
    : before_(std::move(before)), inner_(clipped(window, before_)), atRest_(std::move(atRest)) {
    if (!sameSize(atRest_, before_)) atRest_ = imaging::Raster();
    tiles_ = tilesAlong(inner_.width) * tilesAlong(inner_.height);
}

int UncoverWatch::countTilesLeft(const imaging::Raster& now) const {
    const int columns = tilesAlong(inner_.width);
    int left = 0;
    for (int ty = 0; ty < inner_.height; ty += kTile) {
        const int rows = std::min(kTile, inner_.height - ty);
        for (int t = 0; t < columns; ++t) {
            const int x = inner_.x + t * kTile;
            const auto bytes =
                static_cast<std::size_t>(std::min(kTile, inner_.x + inner_.width - x)) * 3;
            bool same = true;
            for (int y = inner_.y + ty; same && y < inner_.y + ty + rows; ++y)
                same =
                    std::memcmp(before_.scanLine(y) + 3 * x, now.scanLine(y) + 3 * x, bytes) == 0;
            left += same;
        }
    }
    return left;
}

bool UncoverWatch::innerEqualsBefore(const imaging::Raster& now) const {
    const auto bytes = static_cast<std::size_t>(inner_.width) * 3;
    for (int y = inner_.y; y < inner_.y + inner_.height; ++y)
        if (std::memcmp(before_.scanLine(y) + 3 * inner_.x, now.scanLine(y) + 3 * inner_.x,
                        bytes) != 0)
            return false;
    return true;
}

bool UncoverWatch::look(const imaging::Raster& now, Clock::time_point at, Hold hold) {
    if (ready_) return true;
    if (tiles_ == 0) return ready_ = true;
    const bool changed = !haveLast_ || !sameSize(now, last_) || !(now == last_);
    if (changed) {
        // The first change since the manager let go of a window seen gone early is
        // the frame it was waited for, not an animation.
        const bool awaited = goneEarly_ && released_ && !changedSinceRelease_;
        if (released_) changedSinceRelease_ = true;
        // A change after the window had already left: something is moving there.
        if (haveLast_ && left_ && !awaited) ++motions_;
        steadySince_ = at;
        last_ = now;
        haveLast_ = true;
        // A read of another size cannot be compared: the window counts as still there.
        const bool comparable = sameSize(now, before_);
        tilesLeft_ = comparable ? countTilesLeft(now) : tiles_;
        untouched_ = untouched_ && comparable && tilesLeft_ == tiles_ && innerEqualsBefore(now);
        left_ = tilesLeft_ * kMostTilesLeft <= tiles_;
        if (left_ && hold != Hold::Released) goneEarly_ = true;
    }
    if (changed && left_ && hold == Hold::Released && (!goneEarly_ || changedSinceRelease_) &&
        !atRest_.empty() && sameSize(now, atRest_) && now == atRest_)
        sawAtRest_ = true;
    if (sawAtRest_) return ready_ = true;
    // Let go of by the end of this read: a change in a later one is a frame made after.
    if (hold != Hold::Held) released_ = true;
    const Clock::duration steady = motions_ > 0 ? kSteadyAfterMotion : kSteadyFor;
    ready_ = left_ && at - steadySince_ >= steady && (!goneEarly_ || changedSinceRelease_);
    return ready_;
}

}  // namespace platform
