// The screen grab at 1920 x 1080 by each way the platform layer has, next to a plain
// memcpy of the same raster: MIT-SHM, XGetImage, Qt's grabWindow, and the 32-to-24-bit
// conversion alone by each processor path. The X server works in another process, so
// times are wall-clock. Needs an X server: scripts/with-xvfb build/<dir>/bench/grab_bench
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/pixel_convert.h"
#include "imaging/raster.h"
#include "platform/linux_platform.h"
#include "platform/qt_grab.h"
#include "platform/x11/x11_grab.h"

namespace {

// The cases are registered at run time in main, since which of them exist depends on the display
// and the processor. One grabber serves the display check and both direct X11 cases, whose lambdas
// hold it by reference, so registration and run both stay within its lifetime. The cases create
// their rasters before the timed loop, which leaves that allocation out of the times.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using platform::X11ScreenGrabber;

void grabBy(benchmark::State& state, X11ScreenGrabber& grabber, X11ScreenGrabber::Method method) {
    imaging::Raster r(kWidth, kHeight);
    for (auto _ : state) {
        // SkipWithError only marks the run as failed and does not leave the loop, hence the break.
        if (!grabber.grab(0, 0, r, method)) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(r.bits());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    X11ScreenGrabber grabber;
    // DISPLAY may be unset or empty. Both end with exit code 0, so a machine without a display
    // counts as skipped, not failed.
    if (!display || !*display || !grabber.connected()) {
        std::printf("grab_bench: no X display; run it under scripts/with-xvfb. Skipped.\n");
        return 0;
    }
    // Qt's grab needs a Qt application on the same display; Qt gets no options.
    int qtArgc = 1;
    // QGuiApplication takes the count by reference and keeps using both, so they must outlive app.
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    const platform::ScreenSize root = grabber.rootSize();
    std::printf("root window %d x %d, grabbing %d x %d, MIT-SHM %s\n", root.width, root.height,
                kWidth, kHeight, grabber.sharedMemoryUsable() ? "offered" : "not offered");

    // Wall-clock milliseconds for every case, so that the ratios read directly.
    const auto add = [](benchmark::internal::Benchmark* b) {
        b->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    add(benchmark::RegisterBenchmark("memcpy of the raster", [](benchmark::State& state) {
        imaging::Raster from(kWidth, kHeight), to(kWidth, kHeight);
        for (auto _ : state) {
            std::memcpy(to.bits(), from.bits(), from.byteCount());
            benchmark::DoNotOptimize(to.bits());
        }
    }));
    // Without shared memory the case is left out of the results instead of appearing as an error.
    if (grabber.sharedMemoryUsable())
        add(benchmark::RegisterBenchmark("grab XShmGetImage", [&](benchmark::State& state) {
            grabBy(state, grabber, X11ScreenGrabber::Method::SharedMemory);
        }));
    add(benchmark::RegisterBenchmark("grab XGetImage", [&](benchmark::State& state) {
        grabBy(state, grabber, X11ScreenGrabber::Method::GetImage);
    }));
    add(benchmark::RegisterBenchmark("grab Qt grabWindow", [](benchmark::State& state) {
        imaging::Raster r(kWidth, kHeight);
        for (auto _ : state) {
            if (!platform::grabWithQt(0, 0, r)) {
                state.SkipWithError("grab failed");
                break;
            }
            benchmark::DoNotOptimize(r.bits());
        }
    }));
    // No method is passed here: the platform object chooses its own way to grab.
    add(benchmark::RegisterBenchmark("grab LinuxPlatform", [](benchmark::State& state) {
        platform::LinuxPlatform p;
        imaging::Raster r(kWidth, kHeight);
        for (auto _ : state) {
            if (!p.grabScreen(0, 0, r)) {
                state.SkipWithError("grab failed");
                break;
            }
            benchmark::DoNotOptimize(r.bits());
        }
    }));
    const struct {
        imaging::ConvertPath path;
        const char* name;
    } paths[] = {{imaging::ConvertPath::Portable, "convert only, portable"},
                 {imaging::ConvertPath::Ssse3, "convert only, SSSE3"},
                 {imaging::ConvertPath::Avx2, "convert only, AVX2"}};
    for (const auto& p : paths) {
        // A path the processor lacks is never registered, so its instructions are never run.
        if (!imaging::convertPathSupported(p.path)) continue;
        // The lambda runs later, when p is out of scope, so it keeps its own copy of the path.
        add(benchmark::RegisterBenchmark(p.name, [path = p.path](benchmark::State& state) {
            // Four bytes a pixel make 1920 x 1080 x 4 = 8,294,400 bytes, filled before the timing
            // starts.
            std::vector<std::uint8_t> server(std::size_t{kWidth} * kHeight * 4, 0x5A);
            imaging::Raster r(kWidth, kHeight);
            for (auto _ : state) {
                // Source rows lie 1920 x 4 = 7,680 bytes apart without padding, so row 2 starts at
                // byte 15,360; scanLine finds the target row whatever the raster's own spacing.
                for (int y = 0; y < kHeight; ++y)
                    imaging::convertBgrxToBgr(path, server.data() + std::size_t{kWidth} * 4 * y,
                                              r.scanLine(y), kWidth);
                benchmark::DoNotOptimize(r.bits());
            }
        }));
    }
    // The registered lambdas run here, while grabber and app are still alive.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
