// The area reduction of a scaled output's screenshot to the screen's logical size
// (1920 x 1080), from 3840 x 2160 (scale 2, the halving kernels) and from 2880 x 1620
// (scale 1.5, the general sums with 16-bit accumulators) and from 3841 x 2161 (odd
// sizes: 32-bit accumulators), side by side with a copy of the source's bytes:
//   Copy_Warm         memcpy of the source picture into a kept buffer: the anchor
//   Copy_AfterChurn   the same after allocation churn (transforms_support.h)
//   Reduce_Cold       the program's call: a fresh 1920 x 1080 raster each time, after
//                     the same churn (6.2 MB is never a spare: its pages are new)
//   Reduce_Warm       into a raster kept from the call before, back to back
//   Reduce_HotRows    the same, the rows pushed one at a time from 16 rows that stay in
//                     the caches, as a decoder hands them over: the reduction's own work
//   Reduce_Warm_portable  the loops without vector kernels (machines without AVX2)
// The budget: a few milliseconds, 5% of a 150-500 ms screenshot request.
//
// Run: area_reduce_bench

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "imaging/area_reduce.h"
#include "imaging/raster.h"
#include "imaging/transform_engine.h"
#include "transforms_support.h"

namespace {

using imaging::Raster;
namespace detail = imaging::detail;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Cold runs pay for the churn between iterations: a fixed count keeps them short.
constexpr int kColdIterations = 40;

void Copy_Warm(benchmark::State& state, int srcWidth, int srcHeight) {
    const Raster src = bench::noise(srcWidth, srcHeight);
    Raster kept = Raster::uninitialized(srcWidth, srcHeight);
    for (auto _ : state) {
        std::memcpy(kept.bits(), src.bits(), src.byteCount());
        benchmark::DoNotOptimize(kept.bits());
        benchmark::ClobberMemory();
    }
}

void Copy_AfterChurn(benchmark::State& state, int srcWidth, int srcHeight) {
    const Raster src = bench::noise(srcWidth, srcHeight);
    Raster kept = Raster::uninitialized(srcWidth, srcHeight);
    std::memcpy(kept.bits(), src.bits(), src.byteCount());
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        state.ResumeTiming();
        std::memcpy(kept.bits(), src.bits(), src.byteCount());
        benchmark::DoNotOptimize(kept.bits());
        benchmark::ClobberMemory();
    }
}

void Reduce_Cold(benchmark::State& state, int srcWidth, int srcHeight) {
    const Raster src = bench::noise(srcWidth, srcHeight);
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        state.ResumeTiming();
        Raster out = Raster::uninitialized(kWidth, kHeight);
        imaging::reduceArea(src, out);
        benchmark::DoNotOptimize(out.bits());
        benchmark::ClobberMemory();
    }
}

void reduceWarm(benchmark::State& state, int srcWidth, int srcHeight, detail::Isa isa) {
    const Raster src = bench::noise(srcWidth, srcHeight);
    Raster kept = Raster::uninitialized(kWidth, kHeight);
    for (auto _ : state) {
        detail::reduceArea(src, kept, isa);
        benchmark::DoNotOptimize(kept.bits());
        benchmark::ClobberMemory();
    }
}

void Reduce_Warm(benchmark::State& state, int srcWidth, int srcHeight) {
    reduceWarm(state, srcWidth, srcHeight, detail::bestEngine().isa);
}

void Reduce_Warm_portable(benchmark::State& state, int srcWidth, int srcHeight) {
    reduceWarm(state, srcWidth, srcHeight, detail::Isa::Portable);
}

void Reduce_HotRows(benchmark::State& state, int srcWidth, int srcHeight) {
    constexpr int kRows = 16;
    const Raster rows = bench::noise(srcWidth, kRows);
    Raster kept = Raster::uninitialized(kWidth, kHeight);
    for (auto _ : state) {
        imaging::AreaReducer reducer(srcWidth, srcHeight, kept);
        for (int y = 0; y < srcHeight; ++y) reducer.pushRow(rows.scanLine(y % kRows));
        benchmark::DoNotOptimize(kept.bits());
        benchmark::ClobberMemory();
    }
}

#define AREA_RUNS(name, srcWidth, srcHeight)                           \
    BENCHMARK_CAPTURE(Copy_Warm, name, srcWidth, srcHeight)            \
        ->Unit(benchmark::kMillisecond)                                \
        ->MinTime(0.3)                                                 \
        ->UseRealTime();                                               \
    BENCHMARK_CAPTURE(Copy_AfterChurn, name, srcWidth, srcHeight)      \
        ->Unit(benchmark::kMillisecond)                                \
        ->Iterations(kColdIterations)                                  \
        ->UseRealTime();                                               \
    BENCHMARK_CAPTURE(Reduce_Cold, name, srcWidth, srcHeight)          \
        ->Unit(benchmark::kMillisecond)                                \
        ->Iterations(kColdIterations)                                  \
        ->UseRealTime();                                               \
    BENCHMARK_CAPTURE(Reduce_Warm, name, srcWidth, srcHeight)          \
        ->Unit(benchmark::kMillisecond)                                \
        ->MinTime(0.3)                                                 \
        ->UseRealTime();                                               \
    BENCHMARK_CAPTURE(Reduce_HotRows, name, srcWidth, srcHeight)       \
        ->Unit(benchmark::kMillisecond)                                \
        ->MinTime(0.3)                                                 \
        ->UseRealTime();                                               \
    BENCHMARK_CAPTURE(Reduce_Warm_portable, name, srcWidth, srcHeight) \
        ->Unit(benchmark::kMillisecond)                                \
        ->MinTime(0.3)                                                 \
        ->UseRealTime()

AREA_RUNS(3840x2160, 3840, 2160);
AREA_RUNS(2880x1620, 2880, 1620);
AREA_RUNS(3841x2161, 3841, 2161);

}  // namespace

BENCHMARK_MAIN();
