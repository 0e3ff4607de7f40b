// The decision of when the screen no longer shows a window that went away, fed
// sequences of reads of its place as a compositing window manager produces them:
// the window still there, gone in one frame, faded out, partly repainted, over a
// background that matches parts of it.
#include "platform/x11/uncover_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::UncoverWatch;
using Clock = UncoverWatch::Clock;

// A framed launcher's place: neither side a multiple of the tile, so that the
// tiles at the right and bottom edges are partial.
constexpr int kWidth = 58;
constexpr int kHeight = 230;
constexpr int kTilesAcross = 15;  // 58 / 4 rounded up
constexpr int kTilesDown = 58;    // 230 / 4 rounded up
constexpr int kTiles = kTilesAcross * kTilesDown;

imaging::Raster noise(std::uint32_t seed, int width = kWidth, int height = kHeight) {
    imaging::Raster r(width, height);
    std::uint32_t s = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            r.setPixel(x, y,
                       imaging::TRGBStr{static_cast<std::uint8_t>(s >> 8),
                                        static_cast<std::uint8_t>(s >> 16),
                                        static_cast<std::uint8_t>(s >> 24)});
        }
    }
    return r;
}

imaging::Raster flat(imaging::TRGBStr c) {
    imaging::Raster r(kWidth, kHeight);
    r.fill(c);
    return r;
}

// `top` rows of `a` over the rest of `b`.
imaging::Raster rowsOver(const imaging::Raster& a, int top, const imaging::Raster& b) {
    imaging::Raster r = b;
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < kWidth; ++x) r.setPixel(x, y, a.pixel(x, y));
    return r;
}

// `a` faded `percent` of the way to `b`.
imaging::Raster blend(const imaging::Raster& a, const imaging::Raster& b, int percent) {
    imaging::Raster r(kWidth, kHeight);
    const auto mix = [percent](std::uint8_t p, std::uint8_t q) {
        return static_cast<std::uint8_t>((p * (100 - percent) + q * percent) / 100);
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const imaging::TRGBStr p = a.pixel(x, y), q = b.pixel(x, y);
            r.setPixel(x, y, imaging::TRGBStr{mix(p.B, q.B), mix(p.G, q.G), mix(p.R, q.R)});
        }
    }
    return r;
}

const imaging::TRGBStr kGrey{239, 239, 239};

struct Read {
    int ms;  // after the window was told to go
    imaging::Raster picture;
};

struct Case {
    std::string name;
    imaging::Raster before;
    std::vector<Read> reads;
    int firstReady;  // the index of the read at which the screen is ready; -1: never
};

// Reads every `step` ms from `from` up to `to` (inclusive), all showing `picture`.
void repeat(std::vector<Read>& reads, int from, int to, int step, const imaging::Raster& picture) {
    for (int t = from; t <= to; t += step) reads.push_back({t, picture});
}

std::vector<Case> cases() {
    const imaging::Raster window = noise(1);
    const imaging::Raster desktop = noise(2);
    std::vector<Case> all;
    {
        Case c{"the window stays on the screen", window, {}, -1};
        repeat(c.reads, 0, 200, 5, window);
        all.push_back(std::move(c));
    }
    {
        // Gone at 10 ms; ready once the desktop has been there for 20 ms.
        Case c{"gone in one frame", window, {}, 6};
        repeat(c.reads, 0, 5, 5, window);
        repeat(c.reads, 10, 100, 5, desktop);
        all.push_back(std::move(c));
    }
    {
        // The first read already shows the desktop: still 20 ms of stillness.
        Case c{"gone before the first read", window, {}, 4};
        repeat(c.reads, 0, 100, 5, desktop);
        all.push_back(std::move(c));
    }
    {
        // A button of the window (its top 52 rows) repainted, the rest still shown.
        Case c{"only a part of the window changed", window, {}, -1};
        repeat(c.reads, 0, 150, 5, rowsOver(desktop, 52, window));
        all.push_back(std::move(c));
    }
    {
        // Seven rows of tiles at the top still the window's: at most one in eight.
        Case c{"what lies beneath matches the window in a few tiles", window, {}, 4};
        repeat(c.reads, 0, 100, 5, rowsOver(window, 28, desktop));
        all.push_back(std::move(c));
    }
    {
        // Eight rows of tiles: more than one in eight.
        Case c{"what lies beneath matches the window in more tiles", window, {}, -1};
        repeat(c.reads, 0, 150, 5, rowsOver(window, 32, desktop));
        all.push_back(std::move(c));
    }
    {
        // Three of the four pixel rows of the eighth row of tiles match: nothing less
        // than a whole tile counts as the window's.
        Case c{"a tile that matches in part is not the window's", window, {}, 4};
        repeat(c.reads, 0, 100, 5, rowsOver(window, 31, desktop));
        all.push_back(std::move(c));
    }
    {
        // A launcher mostly of the desktop's own grey over a plain grey desktop: the
        // place cannot show that it has gone; the caller's bound ends the wait.
        Case c{
            "a plain background of the window's colour", rowsOver(window, 40, flat(kGrey)), {}, -1};
        repeat(c.reads, 0, 150, 5, flat(kGrey));
        all.push_back(std::move(c));
    }
    {
        // A fade over five frames 17 ms apart: steady only after the last one, and
        // then for the longer time, since the place was seen moving.
        Case c{"a fade", window, {}, -1};
        int t = 0;
        for (const int percent : {20, 40, 60, 80}) {
            repeat(c.reads, t, t + 15, 5, blend(window, desktop, percent));
            t += 17;
        }
        const std::size_t last = c.reads.size();
        repeat(c.reads, t, t + 100, 5, desktop);
        // The first read at least 50 ms after the desktop appeared (t = 68).
        for (std::size_t i = last; i < c.reads.size(); ++i) {
            if (c.reads[i].ms >= t + 50) {
                c.firstReady = static_cast<int>(i);
                break;
            }
        }
        all.push_back(std::move(c));
    }
    {
        // The manager stalls halfway through a fade for 40 ms: longer than a frame,
        // shorter than the stillness asked for after motion.
        Case c{"a fade that stalls halfway", window, {}, -1};
        repeat(c.reads, 0, 15, 5, blend(window, desktop, 25));
        repeat(c.reads, 17, 57, 5, blend(window, desktop, 50));
        repeat(c.reads, 60, 75, 5, blend(window, desktop, 75));
        all.push_back(std::move(c));
    }
    {
        // Gone, then back (another frame of the manager showing it again), then gone.
        Case c{"the window shows again before it is gone", window, {}, -1};
        repeat(c.reads, 0, 10, 5, desktop);
        repeat(c.reads, 15, 25, 5, window);
        repeat(c.reads, 30, 100, 5, desktop);
        // Motion seen (desktop, window, desktop): 50 ms after 30 ms.
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            if (c.reads[i].ms >= 80) {
                c.firstReady = static_cast<int>(i);
                break;
            }
        }
        all.push_back(std::move(c));
    }
    {
        Case c{"reads of another size never count as gone", window, {}, -1};
        imaging::Raster other(kWidth - 1, kHeight);
        other.fill(kGrey);
        repeat(c.reads, 0, 150, 5, other);
        all.push_back(std::move(c));
    }
    return all;
}

TEST(UncoverWatch, SaysReadyOnlyOnceTheWindowIsGoneAndThePlaceIsStill) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        UncoverWatch watch(c.before);
        EXPECT_EQ(watch.tiles(), kTiles);
        const Clock::time_point start{};
        int firstReady = -1;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            const bool ready =
                watch.look(c.reads[i].picture, start + std::chrono::milliseconds(c.reads[i].ms));
            if (ready && firstReady < 0) firstReady = static_cast<int>(i);
            // Once ready it stays ready.
            if (firstReady >= 0) {
                EXPECT_TRUE(ready) << "read " << i;
            }
        }
        EXPECT_EQ(firstReady, c.firstReady)
            << (firstReady >= 0 ? "ready at " + std::to_string(c.reads[firstReady].ms) + " ms"
                                : std::string("never ready"))
            << "; tiles still the window's: " << watch.tilesLeft() << " of " << watch.tiles();
    }
}

// The count the decision rests on, tile by tile.
TEST(UncoverWatch, CountsTheTilesThatStillEqualTheWindow) {
    const imaging::Raster window = noise(1);
    const imaging::Raster desktop = noise(2);
    struct Row {
        int rowsOfWindow;
        int tilesLeft;
    };
    for (const Row r : {Row{0, 0}, Row{3, 0}, Row{4, kTilesAcross}, Row{28, 7 * kTilesAcross},
                        Row{229, 57 * kTilesAcross}, Row{230, kTiles}}) {
        SCOPED_TRACE(r.rowsOfWindow);
        UncoverWatch watch(window);
        watch.look(rowsOver(window, r.rowsOfWindow, desktop), Clock::time_point{});
        EXPECT_EQ(watch.tilesLeft(), r.tilesLeft);
    }
}

// Whether the manager has painted the place at all since the window went: only
// reads that are the window exactly, every one of them, leave it untouched.
TEST(UncoverWatch, IsUntouchedOnlyWhileEveryReadIsTheWindowExactly) {
    const imaging::Raster window = noise(1);
    const imaging::Raster desktop = noise(2);
    imaging::Raster onePixel = window;
    onePixel.setPixel(kWidth - 1, kHeight - 1, kGrey);
    imaging::Raster narrower(kWidth - 1, kHeight);
    narrower.fill(kGrey);
    const imaging::Raster greyLauncher = rowsOver(window, 40, flat(kGrey));
    struct Row {
        std::string name;
        imaging::Raster before;
        std::vector<imaging::Raster> reads;
        bool untouched;
    };
    const Row rows[] = {
        {"no read yet", window, {}, true},
        {"the window, read after read", window, {window, window, window}, true},
        {"the desktop", window, {window, desktop}, false},
        {"one pixel of a partial tile painted", window, {window, onePixel}, false},
        {"painted, then the window shown again", window, {desktop, window, window}, false},
        {"a read of another size", window, {narrower}, false},
        // A grey launcher over a grey desktop: the place changed when it went, and
        // still looks like it (the watch never says ready).
        {"painted like the window", greyLauncher, {greyLauncher, flat(kGrey)}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UncoverWatch watch(r.before);
        int t = 0;
        for (const imaging::Raster& read : r.reads)
            watch.look(read, Clock::time_point{} + std::chrono::milliseconds(t += 5));
        EXPECT_EQ(watch.untouched(), r.untouched);
    }
}

// A window seen gone while the manager still held it (made see-through before its
// unmap) is not gone for good: GNOME's manager shows that frame with the window's
// shadow still around it and takes the shadow away in a frame after it has let go
// of the window. The place watched is the window and a margin around it.
// One read of the place with what is known of the manager's hold around it.
struct Step {
    int ms;
    const imaging::Raster* picture;
    UncoverWatch::Hold hold;
};

// Feeds the reads to the watch; the time of the first read at which it is ready,
// -1 when it never is.
int readyAtMs(UncoverWatch& watch, const std::vector<Step>& steps) {
    int readyAt = -1;
    for (const Step& step : steps) {
        const bool ready = watch.look(
            *step.picture, Clock::time_point{} + std::chrono::milliseconds(step.ms), step.hold);
        if (ready && readyAt < 0) readyAt = step.ms;
    }
    return readyAt;
}

TEST(UncoverWatch, AWindowSeenGoneWhileHeldWaitsForTheFrameAfterTheManagerLetGo) {
    using Hold = UncoverWatch::Hold;
    constexpr int kMargin = 12;
    const int width = kWidth + 2 * kMargin, height = kHeight + 2 * kMargin;
    const imaging::Raster desktop = noise(2, width, height);
    // The window and its shadow over the desktop; the desktop with the shadow only.
    imaging::Raster shadowOnly = desktop;
    for (int y = kMargin; y < height; ++y)
        for (int x = width - kMargin; x < width; ++x) shadowOnly.setPixel(x, y, kGrey);
    imaging::Raster window = shadowOnly;
    const imaging::Raster own = noise(1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) window.setPixel(kMargin + x, kMargin + y, own.pixel(x, y));
    const UncoverWatch::Inner inner{kMargin, kMargin, kWidth, kHeight};

    struct Row {
        std::string name;
        std::vector<Step> steps;
        int readyAtMs;  // -1: never
        bool early;
        // The manager's last frame is awaited, not an animation; a change before it
        // was seen letting go is one.
        int motions = 0;
    };
    const Row rows[] = {
        {"let go of before the place changed: gone in one frame",
         {{0, &window, Hold::Held},
          {5, &window, Hold::Released},
          {10, &desktop, Hold::Released},
          {20, &desktop, Hold::Released},
          {30, &desktop, Hold::Released}},
         30,
         false},
        {"seen gone while held, the shadow taken away 40 ms later",
         {{0, &shadowOnly, Hold::Held},
          {5, &shadowOnly, Hold::Releasing},
          {25, &shadowOnly, Hold::Released},
          {40, &desktop, Hold::Released},
          {50, &desktop, Hold::Released},
          {60, &desktop, Hold::Released}},
         60,
         true},
        {"seen gone while held, and nothing after",
         {{0, &shadowOnly, Hold::Held},
          {5, &shadowOnly, Hold::Released},
          {50, &shadowOnly, Hold::Released},
          {150, &shadowOnly, Hold::Released}},
         -1,
         true},
        // The order of the read and the letting go is unknown: as if held.
        {"seen gone in the read during which the manager let go",
         {{0, &window, Hold::Held},
          {5, &shadowOnly, Hold::Releasing},
          {30, &shadowOnly, Hold::Released},
          {35, &desktop, Hold::Released},
          {55, &desktop, Hold::Released}},
         55,
         true},
        // A change seen by the read that first finds the window let go may have come
        // before it: only a change in a later read counts.
        {"the change before the manager was seen letting go does not count",
         {{0, &shadowOnly, Hold::Held},
          {5, &desktop, Hold::Released},
          {30, &desktop, Hold::Released},
          {60, &desktop, Hold::Released}},
         -1,
         true,
         1},
        {"nothing known of the manager: the place alone decides",
         {{0, &shadowOnly, Hold::Released}, {20, &shadowOnly, Hold::Released}},
         20,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UncoverWatch watch(window, inner);
        EXPECT_EQ(watch.tiles(), kTiles);
        EXPECT_EQ(readyAtMs(watch, r.steps), r.readyAtMs);
        EXPECT_EQ(watch.goneEarly(), r.early);
        EXPECT_EQ(watch.motions(), r.motions);
    }
}

// The place's picture at rest from the last time the window left it: a read that
// equals it, made after the manager let go, ends the wait at once; one pixel off, a
// read while the manager still holds the window, or one of a window seen gone early
// before the manager's next frame waits as ever.
TEST(UncoverWatch, AReadEqualToThePlaceAtRestAfterTheManagerLetGoIsReadyAtOnce) {
    using Hold = UncoverWatch::Hold;
    const imaging::Raster window = noise(1);
    const imaging::Raster desktop = noise(2);
    imaging::Raster onePixelOff = desktop;
    onePixelOff.setPixel(3, 100, kGrey);
    const UncoverWatch::Inner whole{0, 0, kWidth, kHeight};
    struct Row {
        std::string name;
        imaging::Raster atRest;
        std::vector<Step> steps;
        int readyAtMs;
        bool sawAtRest;
    };
    const Row rows[] = {
        {"the place as it was at rest",
         desktop,
         {{0, &window, Hold::Released},
          {5, &desktop, Hold::Released},
          {10, &desktop, Hold::Released}},
         5,
         true},
        {"one pixel off",
         onePixelOff,
         {{0, &window, Hold::Released},
          {5, &desktop, Hold::Released},
          {15, &desktop, Hold::Released},
          {25, &desktop, Hold::Released}},
         25,
         false},
        {"nothing known at rest",
         imaging::Raster(),
         {{0, &window, Hold::Released},
          {5, &desktop, Hold::Released},
          {25, &desktop, Hold::Released}},
         25,
         false},
        {"an at-rest picture of another size is ignored",
         imaging::Raster(kWidth - 1, kHeight),
         {{0, &desktop, Hold::Released}, {20, &desktop, Hold::Released}},
         20,
         false},
        // Seen while the manager still held the window, and the next frame (here
        // the same picture) never came: the manager's bound ends the wait.
        {"equal, but seen while the manager held the window",
         desktop,
         {{0, &desktop, Hold::Held}, {5, &desktop, Hold::Released}, {40, &desktop, Hold::Released}},
         -1,
         false},
        {"seen gone early, equal after the manager's next frame",
         desktop,
         {{0, &onePixelOff, Hold::Held},
          {5, &onePixelOff, Hold::Released},
          {10, &desktop, Hold::Released}},
         10,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UncoverWatch watch(window, whole, r.atRest);
        EXPECT_EQ(readyAtMs(watch, r.steps), r.readyAtMs);
        EXPECT_EQ(watch.sawAtRest(), r.sawAtRest);
    }
}

TEST(UncoverWatch, AnEmptyPlaceIsReadyAtOnce) {
    UncoverWatch watch{imaging::Raster()};
    EXPECT_TRUE(watch.look(imaging::Raster(), Clock::time_point{}));
    EXPECT_TRUE(watch.ready());
}

}  // namespace
