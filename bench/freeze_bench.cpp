// What the user waits for between the beep and the frozen screen: the grab of the
// whole screen into both picture layers and the overlay's first full paint, side
// by side with a memcpy of one screen-sized 24-bit raster.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/capture_rect.h"
#include "overlay/tform25.h"
#include "platform/linux_platform.h"
#include "vcl/application.h"

namespace {

platform::LinuxPlatform* thePlatform = nullptr;
overlay::TForm25* theOverlay = nullptr;

void BM_MemcpyScreenRaster(benchmark::State& state) {
    const platform::ScreenSize s = thePlatform->screenSize();
    imaging::Raster from(s.width, s.height);
    imaging::Raster to(s.width, s.height);
    for (auto _ : state) {
        std::memcpy(to.bits(), from.bits(), from.byteCount());
        benchmark::DoNotOptimize(to.bits());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(from.byteCount()));
}

// The same copy from memory that is not in the cache: 32 buffer pairs, taken in
// turn (a screen grab also reads pixels the processor has not seen yet).
void BM_MemcpyScreenRasterUncached(benchmark::State& state) {
    const platform::ScreenSize s = thePlatform->screenSize();
    std::vector<imaging::Raster> from;
    std::vector<imaging::Raster> to;
    for (int i = 0; i < 32; ++i) {
        from.emplace_back(s.width, s.height);
        to.emplace_back(s.width, s.height);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(to[i].bits(), from[i].bits(), from[i].byteCount());
        benchmark::DoNotOptimize(to[i].bits());
        benchmark::ClobberMemory();
        i = (i + 1) % from.size();
    }
}

void BM_GrabBothLayers(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    const imaging::TRect r = capture::wholeScreen(*thePlatform);
    for (auto _ : state) {
        capture::CaptureRect(*thePlatform, r, f.Image1->picture());
        capture::CaptureRect(*thePlatform, r, f.Image2->picture());
        benchmark::DoNotOptimize(f.Image2->picture().bits());
    }
}

void BM_FirstFullPaint(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    for (auto _ : state) {
        f.Image2->pictureChanged();
        f.Image1->pictureChanged();
        f.repaint();  // paints every layer and the panel and hands them to the display
    }
}

// Parts of the paint, to see where its time goes.
void BM_ComposeDrawingLayer(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    const QRect all(QPoint(0, 0), f.Image1->pixelGeometry().size());
    std::vector<std::uint32_t> out(static_cast<std::size_t>(all.width()) * all.height());
    for (auto _ : state) {
        f.Image1->render(all, out.data(), static_cast<std::size_t>(all.width()));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RenderOverlayOffscreen(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    QImage target(f.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        f.Image2->pictureChanged();
        f.Image1->pictureChanged();
        f.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_Freeze(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    const imaging::TRect r = capture::wholeScreen(*thePlatform);
    for (auto _ : state) {
        capture::CaptureRect(*thePlatform, r, f.Image1->picture());
        capture::CaptureRect(*thePlatform, r, f.Image2->picture());
        f.Image2->pictureChanged();
        f.Image1->pictureChanged();
        f.repaint();
    }
}

BENCHMARK(BM_MemcpyScreenRaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyScreenRasterUncached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrabBothLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFullPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeDrawingLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderOverlayOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Freeze)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "freeze_bench: needs an X display (run it under scripts/with-xvfb)\n");
        return 0;
    }
    vcl::Application app("freeze_bench");
    platform::LinuxPlatform platform;
    QWidget owner;
    overlay::TForm25 form(platform, &owner);
    form.setGeometry(QGuiApplication::primaryScreen()->geometry());
    form.show();
    QCoreApplication::processEvents();
    thePlatform = &platform;
    theOverlay = &form;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
