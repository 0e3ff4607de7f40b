// The freeze of a drawing on the second of two monitors beside the same freeze on
// the primary one, in one run, and the memory the overlay takes on the second.
// Needs a display of two 1920 x 1080 monitors side by side, and for the cold case a
// third of another size (1280 x 720) beside them:
//   SCREENCHALK_XVFB_MONITORS="ONE=1920x1080+0+0 TWO=1920x1080+1920+0
//     SMALL=1280x720+3840+0" scripts/with-xvfb build/default/bench/screens_bench
// The freeze is what the launcher does when its countdown runs out: one grab of the
// drawing's screen into the drawing layer, its copy into the frozen picture, the
// overlay's first full paint. The pairs alternate (primary, second, primary, ...) so
// that both sides see the same machine; BM_SecondOverPrimary reports the ratio of
// their medians. There the layers are warm: both monitors have one size, and the
// layers of one drawing serve the next.
//
// BM_ColdBesideWarm is the cold case beside the warm one: a drawing on a monitor of
// another size than the last one's must make the layers (and the grab's buffer, and
// the window's backing store) anew, in fresh memory. Its drawings go round
// SMALL, SMALL, TWO, ONE, TWO, ONE: the first SMALL and the first TWO come after a
// monitor of the other size (cold), the rest after one of their own size (warm).
// Each drawing goes the program's way in one of three modes, all in one run:
// - prepare = 1, moved = 0: the countdown starts on the drawing's monitor, and its
//   start makes the memory ready there (overlay::prepareMemory, timed on its own as
//   prepare_*_ms), then the freeze.
// - prepare = 1, moved = 1: the countdown starts on the last drawing's monitor, its
//   start makes the memory ready there (start_prepare_ms), then the launcher is
//   moved to the drawing's monitor during the countdown and the program makes the
//   memory ready again for it once it stands there (prepare_*_ms; none where it
//   stayed on the same monitor), then the freeze.
// - prepare = 0: the freeze finds no memory made ready for its monitor and makes it,
//   as when the launcher was moved there in the countdown's last moment.
// Each mode reports the freezes' medians and, cold beside warm, second_cold/primary
// and small_cold/warm (the goal: at most 1.1).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/capture_rect.h"
#include "imaging/region_copy.h"
#include "overlay/tform25.h"
#include "overlay/warm_up.h"
#include "platform/linux_platform.h"
#include "vcl/application.h"
#include "vcl/full_screen.h"

namespace {

platform::LinuxPlatform* thePlatform = nullptr;
overlay::TForm25* theOverlay = nullptr;
QString primaryName, secondName, smallName;

// Puts the overlay over the screen, shown, as a drawing there has it.
void coverScreen(const QString& name) {
    thePlatform->setDrawingScreen(name);
    vcl::coverScreen(theOverlay, thePlatform->drawingScreen());
    theOverlay->fitToScreen();
    theOverlay->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void freeze() {
    overlay::TForm25& f = *theOverlay;
    capture::CaptureRect(*thePlatform, capture::wholeScreen(*thePlatform), f.Image1->picture());
    imaging::copyPicture(f.Image1->picture(), f.Image2->picture());
    f.Image2->pictureChanged();
    f.Image1->pictureChanged();
    f.repaint();
}

void BM_Freeze(benchmark::State& state) {
    coverScreen(state.range(0) == 0 ? primaryName : secondName);
    for (auto _ : state) freeze();
    state.SetLabel(state.range(0) == 0 ? "primary" : "second");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SecondOverPrimary(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> primary, second;
    for (auto _ : state) {
        for (const bool onSecond : {false, true}) {
            state.PauseTiming();
            coverScreen(onSecond ? secondName : primaryName);
            state.ResumeTiming();
            const Clock::time_point start = Clock::now();
            freeze();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (onSecond ? second : primary).push_back(ms);
        }
    }
    state.counters["primary_ms"] = median(primary);
    state.counters["second_ms"] = median(second);
    state.counters["second/primary"] = median(second) / median(primary);
}

// One drawing on the screen `name`: the overlay hidden as between two drawings,
// then the countdown. With `prepare` its start makes the memory ready for the
// screen the launcher stands on then (`from`), and where that is another one the
// launcher's move to `name` makes it ready again; then the overlay over the screen,
// and the freeze. Returns the freeze's milliseconds; sets the preparations' in
// `startMs` and `moveMs` (0 where there was none).
double drawOn(const QString& name, const QString& from, bool prepare, double& startMs,
              double& moveMs) {
    using Clock = std::chrono::steady_clock;
    auto timedPrepare = [](const QString& screen) {
        thePlatform->setDrawingScreen(screen);
        const Clock::time_point start = Clock::now();
        overlay::prepareMemory(*theOverlay, *thePlatform);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    theOverlay->FormClose();  // what the overlay gives back when a drawing ends
    theOverlay->hide();
    QCoreApplication::processEvents();
    startMs = moveMs = 0;
    if (prepare) {
        startMs = timedPrepare(from);
        if (from != name) moveMs = timedPrepare(name);
    }
    thePlatform->setDrawingScreen(name);
    coverScreen(name);
    const Clock::time_point start = Clock::now();
    freeze();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ColdBesideWarm(benchmark::State& state) {
    if (smallName.isEmpty()) {
        state.SkipWithError("needs a third monitor of another size (SMALL=1280x720)");
        return;
    }
    const bool prepare = state.range(0) != 0;
    const bool moved = state.range(1) != 0;
    struct Drawing {
        const QString* screen;
        std::vector<double>* freezes;
        std::vector<double>* prepares;
    };
    std::vector<double> smallCold, smallWarm, secondCold, primaryWarm, secondWarm;
    std::vector<double> smallColdPrepare, secondColdPrepare, warmPrepare, startPrepare;
    const Drawing round[] = {
        {&smallName, &smallCold, &smallColdPrepare},  // after ONE: another size
        {&smallName, &smallWarm, &warmPrepare},
        {&secondName, &secondCold, &secondColdPrepare},  // after SMALL: another size
        {&primaryName, &primaryWarm, &warmPrepare},
        {&secondName, &secondWarm, &warmPrepare},
        {&primaryName, &primaryWarm, &warmPrepare},
    };
    constexpr std::size_t kDrawings = std::size(round);
    double startMs = 0, moveMs = 0;
    drawOn(primaryName, primaryName, prepare, startMs,
           moveMs);  // so that the first SMALL is cold too
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDrawings; ++i) {
            const Drawing& d = round[i];
            // Moved, the countdown starts where the last drawing was.
            const QString& from =
                moved ? *round[(i + kDrawings - 1) % kDrawings].screen : *d.screen;
            state.PauseTiming();
            const double ms = drawOn(*d.screen, from, prepare, startMs, moveMs);
            state.ResumeTiming();
            d.freezes->push_back(ms);
            if (!prepare) continue;
            startPrepare.push_back(startMs);
            // The preparation that readied this drawing's screen: on the move, or at
            // the countdown's start where the launcher did not move.
            if (!moved || from != *d.screen) d.prepares->push_back(moved ? moveMs : startMs);
        }
    }
    state.counters["primary_warm_ms"] = median(primaryWarm);
    state.counters["second_warm_ms"] = median(secondWarm);
    state.counters["second_cold_ms"] = median(secondCold);
    state.counters["small_warm_ms"] = median(smallWarm);
    state.counters["small_cold_ms"] = median(smallCold);
    // The goal: the freeze on the second monitor against the primary, warm and cold.
    state.counters["second_warm/primary"] = median(secondWarm) / median(primaryWarm);
    state.counters["second_cold/primary"] = median(secondCold) / median(primaryWarm);
    state.counters["small_cold/warm"] = median(smallCold) / median(smallWarm);
    if (prepare) {
        state.counters["prepare_cold_ms"] = median(secondColdPrepare);
        state.counters["prepare_small_cold_ms"] = median(smallColdPrepare);
        state.counters["prepare_warm_ms"] = median(warmPrepare);
        if (moved) state.counters["start_prepare_ms"] = median(startPrepare);
    }
    state.SetLabel(!prepare ? "made in the freeze: moved in the countdown's last moment"
                   : moved  ? "moved during the countdown, prepared again"
                            : "prepared at the countdown's start");
}

BENCHMARK(BM_Freeze)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondOverPrimary)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdBesideWarm)
    ->ArgNames({"prepare", "moved"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resident memory of the process now, in bytes.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
    ::benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "screens_bench: needs an X display of two monitors\n");
        return 0;
    }
    vcl::Application app("screens_bench");
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        std::fprintf(stderr, "screens_bench: needs two monitors (SCREENCHALK_XVFB_MONITORS)\n");
        return 1;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    primaryName = primary->name();
    // The second monitor has the primary's size; one of another size is the small one.
    for (QScreen* s : screens) {
        if (s == primary) continue;
        if (s->size() == primary->size() && secondName.isEmpty())
            secondName = s->name();
        else if (s->size() != primary->size() && smallName.isEmpty())
            smallName = s->name();
    }
    if (secondName.isEmpty()) secondName = smallName;
    platform::LinuxPlatform platform;
    QWidget owner;
    overlay::TForm25 form(platform, &owner);
    thePlatform = &platform;
    theOverlay = &form;

    // The overlay's memory on the second screen: what the process holds more with
    // the overlay up and frozen there than before (its native window made, nothing
    // shown), against the layers' own bytes as scripts/memory counts them: two 24-bit
    // rasters of the screen and the window's 32-bit backing store.
    form.winId();
    QCoreApplication::processEvents();
    // SCREENS_BENCH_MEMORY_ON=primary measures the same on the primary screen (in a
    // process of its own: the layers are made once).
    const bool onPrimary = qgetenv("SCREENS_BENCH_MEMORY_ON") == "primary";
    const QString measured = onPrimary ? primaryName : secondName;
    const long before = residentBytes();
    coverScreen(measured);
    freeze();
    QCoreApplication::processEvents();
    const long after = residentBytes();
    const platform::ScreenSize s = platform.screenSize();
    const double layers = 2.0 * s.width * s.height * 3 + 4.0 * s.width * s.height;
    std::printf(
        "overlay on %s (%d x %d): %.1f MB more resident, layers and backing store "
        "%.1f MB, ratio %.2f\n",
        qPrintable(measured), s.width, s.height, (after - before) / 1e6, layers / 1e6,
        (after - before) / layers);

    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
