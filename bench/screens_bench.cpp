// The freeze of a drawing on the second of two monitors beside the same freeze on
// the primary one, in one run, and the memory the overlay takes on the second.
// Needs a display of two 1920 x 1080 monitors side by side (3840 x 1080):
//   SCREENCHALK_XVFB_MONITORS="ONE=1920x1080+0+0 TWO=1920x1080+1920+0" \
//     scripts/with-xvfb build/default/bench/screens_bench
// The freeze is what the launcher does when its countdown runs out: one grab of the
// drawing's screen into the drawing layer, its copy into the frozen picture, the
// overlay's first full paint. The pairs alternate (primary, second, primary, ...) so
// that both sides see the same machine; BM_SecondOverPrimary reports the ratio of
// their medians.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "capture/capture_rect.h"
#include "imaging/region_copy.h"
#include "overlay/tform25.h"
#include "platform/linux_platform.h"
#include "vcl/application.h"
#include "vcl/full_screen.h"

namespace {

platform::LinuxPlatform* thePlatform = nullptr;
overlay::TForm25* theOverlay = nullptr;
QString primaryName, secondName;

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

BENCHMARK(BM_Freeze)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondOverPrimary)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    primaryName = QGuiApplication::primaryScreen()->name();
    for (QScreen* s : screens)
        if (s->name() != primaryName) secondName = s->name();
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
