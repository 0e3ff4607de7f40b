// The three resizes of the cut-out menu against OpenCV's cv::resize (INTER_LINEAR),
// both on one thread and writing into a kept result, side by side in one run:
//   2x enlargement  960 x 540 -> 1920 x 1080 (拡大 with the field at 2)
//   2:1 shrink      1920 x 1080 -> 960 x 540 and 960 x 540 -> 480 x 270 (縮小)
//   3x enlargement  500 x 400 -> 1500 x 1200 (the factor a cut falls back to)
//   a cut at magnification 2, of an odd size: 701 x 433 -> 1402 x 866
// Goal: VsOpenCV_Ours1 at least as fast as VsOpenCV_OpenCV1 in every case (Ours2: the
// program's engine, helper thread on). OpenCV's pixels differ (it centres pixels and
// uses 11-bit weights); it is here for speed only.
//
// Built only when CMake finds OpenCV (scripts/bench installs Debian's libopencv-dev).

#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/raster.h"
#include "imaging/transform_engine.h"
#include "transforms_support.h"

// After our headers: OpenCV defines MIN and MAX as macros.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using imaging::Raster;
namespace detail = imaging::detail;

detail::Engine oneThread() {
    detail::Engine e = detail::bestEngine();
    e.threads = false;
    return e;
}

void VsOpenCV_Ours1(benchmark::State& state, int w, int h, int tw, int th) {
    const Raster src = bench::noise(w, h);
    Raster out;
    const detail::Engine engine = oneThread();
    for (auto _ : state) {
        detail::resizeInto(src, tw, th, engine, out);
        benchmark::DoNotOptimize(out.bits());
        benchmark::ClobberMemory();
    }
}

void VsOpenCV_Ours2(benchmark::State& state, int w, int h, int tw, int th) {
    const Raster src = bench::noise(w, h);
    Raster out;
    const detail::Engine engine = detail::bestEngine();
    for (auto _ : state) {
        detail::resizeInto(src, tw, th, engine, out);
        benchmark::DoNotOptimize(out.bits());
        benchmark::ClobberMemory();
    }
}

void VsOpenCV_OpenCV1(benchmark::State& state, int w, int h, int tw, int th) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const Raster noise = bench::noise(w, h);
    cv::Mat src(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        std::memcpy(src.ptr(y), noise.scanLine(y), 3 * static_cast<std::size_t>(w));
    cv::Mat out(th, tw, CV_8UC3);
    for (auto _ : state) {
        cv::resize(src, out, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(threads);
}

#define OPENCV_CASES(fn)                                              \
    BENCHMARK_CAPTURE(fn, 960x540_to_1920x1080, 960, 540, 1920, 1080) \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime();                                              \
    BENCHMARK_CAPTURE(fn, 1920x1080_to_960x540, 1920, 1080, 960, 540) \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime();                                              \
    BENCHMARK_CAPTURE(fn, 960x540_to_480x270, 960, 540, 480, 270)     \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime();                                              \
    BENCHMARK_CAPTURE(fn, 500x400_to_1500x1200, 500, 400, 1500, 1200) \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime();                                              \
    BENCHMARK_CAPTURE(fn, 701x433_to_1402x866, 701, 433, 1402, 866)   \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime()

OPENCV_CASES(VsOpenCV_OpenCV1);
OPENCV_CASES(VsOpenCV_Ours1);
OPENCV_CASES(VsOpenCV_Ours2);

}  // namespace
