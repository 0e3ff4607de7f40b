// The cut-out menu's steps on a 960 x 540 cut-out, as the user feels them, side by side:
//   Cold  the step as the program runs it, after allocation churn (transforms_support.h):
//         a new raster for every result (the mirrors turn the cut-out over in place
//         instead). The source is read once before the call, as the overlay's last
//         paint of it did.
//   ColdFreshPages  the same, with the spare raster memory given back first: the result
//         lies on pages never touched (the worst case: huge pages cleared on first touch)
//   WarmAfterChurn  the same step writing into a result raster kept from the call
//         before, after the same churn and source read as Cold: only the result's memory
//         differs from Cold, the caches are just as cold
//   WarmFresh  the step as the program runs it, back to back with no churn between (as
//         early in a run)
//   Warm  the same step into the kept raster, back to back (everything in the caches)
// Goal: Cold within 1.5 x Warm; Cold / WarmAfterChurn is the price of a new result's
// memory alone. All use the best engine (vector kernels, helper thread);
// the _1thread runs leave the helper thread out, whose wake-up after a pause (the churn)
// a busy machine can delay.
//
// FreshMemory shows the cause on its own: 6.2 MB obtained and written once, from the
// heap and as a raster, each cold (after churn) and warm (kept).
//
// Run: transforms_bench --benchmark_filter='Step|FreshMemory'

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "imaging/mirror.h"
#include "imaging/raster.h"
#include "imaging/raster_memory.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"
#include "imaging/transform_engine.h"
#include "transforms_support.h"

namespace {

using imaging::Raster;
namespace detail = imaging::detail;

constexpr int kCutWidth = 960;
constexpr int kCutHeight = 540;

// One step: the call the program makes (a fresh result) and the same work into a kept
// raster, with a given engine (the program's: bestEngine()).
struct Step {
    Raster (*fresh)(const Raster& src, const detail::Engine& e);
    void (*into)(const Raster& src, Raster& out, const detail::Engine& e);
    int srcWidth = kCutWidth;
    int srcHeight = kCutHeight;
    // The program's call when it turns the cut-out over in place (the mirrors).
    void (*inPlace)(Raster& picture, const detail::Engine& e) = nullptr;
};

Raster enlargeFresh(const Raster& src, const detail::Engine& e) {
    return detail::resize(src, 2 * src.width(), 2 * src.height(), e);
}
void enlargeInto(const Raster& src, Raster& out, const detail::Engine& e) {
    detail::resizeInto(src, 2 * src.width(), 2 * src.height(), e, out);
}
Raster shrinkFresh(const Raster& src, const detail::Engine& e) {
    return detail::resize(src, src.width() / 2, src.height() / 2, e);
}
void shrinkInto(const Raster& src, Raster& out, const detail::Engine& e) {
    detail::resizeInto(src, src.width() / 2, src.height() / 2, e, out);
}
Raster rotateFresh(const Raster& src, const detail::Engine& e) {
    Raster turned = src;  // the rotation turns a copy of the picture, as the menu does
    detail::rotate(turned, 30, e);
    return turned;
}
void rotateInto(const Raster& src, Raster& out, const detail::Engine& e) {
    // The same copy as the fresh step, into a raster kept too.
    static Raster copy;
    copy.resizeForOverwrite(src.width(), src.height());
    std::memcpy(copy.bits(), src.bits(), src.byteCount());
    detail::rotateInto(copy, 30, e, out);
}
Raster mirrorLeftRightFresh(const Raster& src, const detail::Engine& e) {
    return detail::mirrorLeftRight(src, e);
}
void mirrorLeftRightInto(const Raster& src, Raster& out, const detail::Engine& e) {
    detail::mirrorLeftRightInto(src, e, out);
}
Raster mirrorTopBottomFresh(const Raster& src, const detail::Engine&) {
    return imaging::mirrorTopBottom(src);
}
void mirrorTopBottomInto(const Raster& src, Raster& out, const detail::Engine&) {
    detail::mirrorTopBottomInto(src, out);
}

const Step kEnlarge{enlargeFresh, enlargeInto};
const Step kShrink{shrinkFresh, shrinkInto};
const Step kShrinkScreen{shrinkFresh, shrinkInto, 1920, 1080};
const Step kRotate{rotateFresh, rotateInto};
void mirrorLeftRightInPlace(Raster& picture, const detail::Engine& e) {
    detail::mirrorLeftRightInPlace(picture, e);
}
void mirrorTopBottomInPlace(Raster& picture, const detail::Engine&) {
    imaging::mirrorTopBottomInPlace(picture);
}

const Step kMirrorLeftRight{mirrorLeftRightFresh, mirrorLeftRightInto, kCutWidth, kCutHeight,
                            mirrorLeftRightInPlace};
const Step kMirrorTopBottom{mirrorTopBottomFresh, mirrorTopBottomInto, kCutWidth, kCutHeight,
                            mirrorTopBottomInPlace};

detail::Engine engine(bool helperThread) {
    detail::Engine e = detail::bestEngine();
    e.threads = helperThread;
    return e;
}

// The step as the program runs it: the cut-out turned over in place, or a new result
// (dropped again: the program drops the old cut-out).
void runStep(const Step& step, Raster& src, const detail::Engine& e) {
    if (step.inPlace != nullptr) {
        step.inPlace(src, e);
        benchmark::ClobberMemory();
        return;
    }
    Raster result = step.fresh(src, e);
    benchmark::DoNotOptimize(result.bits());
    benchmark::ClobberMemory();
}

// freshPages: the spares are given back first, so that the result lies on pages never
// touched before (the first step of a run, or a result larger than any spare).
void stepCold(benchmark::State& state, const Step& step, bool helperThread, bool freshPages) {
    Raster src = bench::noise(step.srcWidth, step.srcHeight);
    const detail::Engine e = engine(helperThread);
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        if (freshPages) imaging::releaseSpareRasterMemory();
        bench::readThrough(src);  // as the overlay's last paint of the cut-out did
        state.ResumeTiming();
        runStep(step, src, e);
    }
}

void Step_Cold(benchmark::State& state, const Step& step, bool helperThread) {
    stepCold(state, step, helperThread, false);
}
void Step_ColdFreshPages(benchmark::State& state, const Step& step, bool helperThread) {
    stepCold(state, step, helperThread, true);
}

void Step_Warm(benchmark::State& state, const Step& step, bool helperThread) {
    const Raster src = bench::noise(step.srcWidth, step.srcHeight);
    const detail::Engine e = engine(helperThread);
    Raster kept;
    step.into(src, kept, e);
    for (auto _ : state) {
        step.into(src, kept, e);
        benchmark::DoNotOptimize(kept.bits());
        benchmark::ClobberMemory();
    }
}

// The program's own call (a fresh result each time, the one before dropped), back to
// back, with no churn between: the step as it runs early in a run.
void Step_WarmFresh(benchmark::State& state, const Step& step, bool helperThread) {
    Raster src = bench::noise(step.srcWidth, step.srcHeight);
    const detail::Engine e = engine(helperThread);
    for (auto _ : state) runStep(step, src, e);
}

// The kept result, after the same churn and source read as Cold: the caches are as cold
// as there, only the result's memory differs.
void Step_WarmAfterChurn(benchmark::State& state, const Step& step, bool helperThread) {
    const Raster src = bench::noise(step.srcWidth, step.srcHeight);
    const detail::Engine e = engine(helperThread);
    std::mt19937 rng(7);
    Raster kept;
    step.into(src, kept, e);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        bench::readThrough(src);
        state.ResumeTiming();
        step.into(src, kept, e);
        benchmark::DoNotOptimize(kept.bits());
        benchmark::ClobberMemory();
    }
}

// Cold runs pay for the churn between iterations: a fixed count keeps them short.
constexpr int kColdIterations = 60;

#define STEP_RUNS(name, step, threads)                          \
    BENCHMARK_CAPTURE(Step_Cold, name, step, threads)           \
        ->Unit(benchmark::kMillisecond)                         \
        ->Iterations(kColdIterations)                           \
        ->UseRealTime();                                        \
    BENCHMARK_CAPTURE(Step_ColdFreshPages, name, step, threads) \
        ->Unit(benchmark::kMillisecond)                         \
        ->Iterations(kColdIterations)                           \
        ->UseRealTime();                                        \
    BENCHMARK_CAPTURE(Step_WarmAfterChurn, name, step, threads) \
        ->Unit(benchmark::kMillisecond)                         \
        ->Iterations(kColdIterations)                           \
        ->UseRealTime();                                        \
    BENCHMARK_CAPTURE(Step_WarmFresh, name, step, threads)      \
        ->Unit(benchmark::kMillisecond)                         \
        ->MinTime(0.3)                                          \
        ->UseRealTime();                                        \
    BENCHMARK_CAPTURE(Step_Warm, name, step, threads)           \
        ->Unit(benchmark::kMillisecond)                         \
        ->MinTime(0.3)                                          \
        ->UseRealTime()

// As the program runs them (helper thread on), and on the calling thread alone.
#define STEP_CASES(name, step)   \
    STEP_RUNS(name, step, true); \
    STEP_RUNS(name##_1thread, step, false)

STEP_CASES(enlarge_960x540, kEnlarge);
STEP_CASES(shrink_960x540, kShrink);
STEP_CASES(shrink_1920x1080, kShrinkScreen);
STEP_CASES(rotate30_960x540, kRotate);
STEP_CASES(mirrorLeftRight_960x540, kMirrorLeftRight);
STEP_CASES(mirrorTopBottom_960x540, kMirrorTopBottom);

// ---- where a fresh result's memory comes from: 1920 x 1080, obtained and written once

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
const std::size_t kScreenBytes = Raster::strideFor(kScreenWidth) * kScreenHeight;

void FreshMemory_HeapCold(benchmark::State& state) {
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        state.ResumeTiming();
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kScreenBytes]);
        std::memset(block.get(), 7, kScreenBytes);
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
}
void FreshMemory_RasterCold(benchmark::State& state) {
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        state.ResumeTiming();
        Raster r = Raster::uninitialized(kScreenWidth, kScreenHeight);
        std::memset(r.bits(), 7, r.byteCount());
        benchmark::DoNotOptimize(r.bits());
        benchmark::ClobberMemory();
    }
}
void FreshMemory_Warm(benchmark::State& state) {
    Raster r = Raster::uninitialized(kScreenWidth, kScreenHeight);
    for (auto _ : state) {
        std::memset(r.bits(), 7, r.byteCount());
        benchmark::DoNotOptimize(r.bits());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(FreshMemory_HeapCold)->Unit(benchmark::kMillisecond)->Iterations(kColdIterations);
BENCHMARK(FreshMemory_RasterCold)->Unit(benchmark::kMillisecond)->Iterations(kColdIterations);
BENCHMARK(FreshMemory_Warm)->Unit(benchmark::kMillisecond)->MinTime(0.3);

}  // namespace
