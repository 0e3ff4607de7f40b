// Speed of the picture transforms, side by side in one run:
//   Literal  the straightforward long double version (tests/imaging/reference_transforms.h)
//   Ours     the library as the program calls it (best instruction set, helper thread)
//   Ours1    the library on the calling thread only
//   OursPortable  the plain C++ kernels (no vector instructions), calling thread only
//   Qt*      Qt's own transforms, for scale only (their pixels differ)
// Mirrors are compared with a plain memcpy of the same raster.
//
// Run: transforms_bench --benchmark_min_time=0.2
// On a shared machine, compare medians of interleaved repetitions:
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <QImage>
#include <QTransform>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/mirror.h"
#include "imaging/raster.h"
#include "imaging/reference_transforms.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"
#include "imaging/transform_engine.h"

namespace {

using imaging::Raster;

// Fills rasters with reproducible noise and times the same resize, rotation and mirror jobs
// through several implementations. The registration macros give each contender in a group the same
// sizes or angles, so rows that share a case name can be compared directly. Each benchmark builds
// its source before its loop, which keeps the noise out of the timing, and passes the result to
// DoNotOptimize so that the compiler cannot drop the work. Registration happens during static
// initialisation, before main parses the flags and runs the cases that were selected.
Raster noise(int width, int height) {
    Raster r = Raster::uninitialized(width, height);
    // The fixed seed gives every contender the same pixels for a given size, and the same ones
    // again in the next run.
    std::mt19937 rng(1);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = r.scanLine(y);
        // Keeps the low 8 bits of each draw and writes only the pixel bytes: a row 1920 wide takes
        // 5760 draws, and any padding up to the stride stays unset.
        for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(rng());
    }
    return r;
}

QImage qtImage(const Raster& r, QImage::Format format) {
    // The stride is passed explicitly because QImage would otherwise assume rows padded to 4
    // bytes, and the rows would shear if the raster pads differently.
    QImage view(r.bits(), r.width(), r.height(), static_cast<qsizetype>(r.stride()),
                QImage::Format_BGR888);
    return view.convertToFormat(format);
}

// Keeps the instruction set that bestEngine() picks and switches off only the threads, so Ours
// against Ours1 shows what the helper thread brings.
imaging::detail::Engine oneThread() {
    imaging::detail::Engine e = imaging::detail::bestEngine();
    e.threads = false;
    return e;
}

// Threads are off here as in oneThread(), so Ours1 against OursPortable differs only in the
// kernels.
constexpr imaging::detail::Engine kPortable{imaging::detail::Isa::Portable, false};

// ---- resize: source w x h to target tw x th

void Resize_Literal(benchmark::State& state, int w, int h, int tw, int th) {
    const Raster src = noise(w, h);
    // The returned raster is a temporary, so creating and dropping the result is timed along with
    // the resize.
    for (auto _ : state) benchmark::DoNotOptimize(reference::BitmapResize_Bilinear(src, tw, th));
}
void Resize_Ours(benchmark::State& state, int w, int h, int tw, int th) {
    const Raster src = noise(w, h);
    for (auto _ : state) benchmark::DoNotOptimize(imaging::BitmapResize_Bilinear(src, tw, th));
}
void Resize_Ours1(benchmark::State& state, int w, int h, int tw, int th) {
    const Raster src = noise(w, h);
    for (auto _ : state)
        benchmark::DoNotOptimize(imaging::detail::resize(src, tw, th, oneThread()));
}
void Resize_OursPortable(benchmark::State& state, int w, int h, int tw, int th) {
    const Raster src = noise(w, h);
    for (auto _ : state) benchmark::DoNotOptimize(imaging::detail::resize(src, tw, th, kPortable));
}
void Resize_QtSmoothRGB32(benchmark::State& state, int w, int h, int tw, int th) {
    const QImage src = qtImage(noise(w, h), QImage::Format_RGB32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            src.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
void Resize_QtSmoothBGR888(benchmark::State& state, int w, int h, int tw, int th) {
    const QImage src = qtImage(noise(w, h), QImage::Format_BGR888);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            src.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

// Covers factors 2, 1/2 and 3 (500 x 3 = 1500, 400 x 3 = 1200). UseRealTime matters for the
// threaded runs: the default measure is the CPU time of the main thread, which would leave out
// work done on the helper. The last registration has no semicolon because the line using the macro
// supplies it.
#define RESIZE_CASES(fn)                                              \
    BENCHMARK_CAPTURE(fn, 960x540_to_1920x1080, 960, 540, 1920, 1080) \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime();                                              \
    BENCHMARK_CAPTURE(fn, 1920x1080_to_960x540, 1920, 1080, 960, 540) \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime();                                              \
    BENCHMARK_CAPTURE(fn, 500x400_to_1500x1200, 500, 400, 1500, 1200) \
        ->Unit(benchmark::kMillisecond)                               \
        ->UseRealTime()

RESIZE_CASES(Resize_Literal);
RESIZE_CASES(Resize_Ours);
RESIZE_CASES(Resize_Ours1);
RESIZE_CASES(Resize_OursPortable);
RESIZE_CASES(Resize_QtSmoothRGB32);
RESIZE_CASES(Resize_QtSmoothBGR888);

// ---- rotate 1000 x 800 (each iteration turns a fresh copy; the copy is timed too)

constexpr int kRotW = 1000;
constexpr int kRotH = 800;

void Rotate_Literal(benchmark::State& state, double angle) {
    const Raster src = noise(kRotW, kRotH);
    for (auto _ : state) {
        // The rotation works in place, so each iteration needs a new copy; otherwise a 30 degree
        // case would turn an already turned picture on its second pass.
        Raster r = src;
        reference::Rotate(r, angle);
        benchmark::DoNotOptimize(r.bits());
    }
}
void Rotate_Ours(benchmark::State& state, double angle) {
    const Raster src = noise(kRotW, kRotH);
    for (auto _ : state) {
        Raster r = src;
        imaging::Rotate(r, angle);
        benchmark::DoNotOptimize(r.bits());
    }
}
void Rotate_Ours1(benchmark::State& state, double angle) {
    const Raster src = noise(kRotW, kRotH);
    for (auto _ : state) {
        Raster r = src;
        imaging::detail::rotate(r, angle, oneThread());
        benchmark::DoNotOptimize(r.bits());
    }
}
void Rotate_OursPortable(benchmark::State& state, double angle) {
    const Raster src = noise(kRotW, kRotH);
    for (auto _ : state) {
        Raster r = src;
        imaging::detail::rotate(r, angle, kPortable);
        benchmark::DoNotOptimize(r.bits());
    }
}
void Rotate_QtFastRGB32(benchmark::State& state, double angle) {
    const QImage src = qtImage(noise(kRotW, kRotH), QImage::Format_RGB32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            src.transformed(QTransform().rotate(angle), Qt::FastTransformation));
    }
}
void Rotate_QtFastBGR888(benchmark::State& state, double angle) {
    const QImage src = qtImage(noise(kRotW, kRotH), QImage::Format_BGR888);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            src.transformed(QTransform().rotate(angle), Qt::FastTransformation));
    }
}
// Times only the copy that the Literal and Ours loops make first; subtract it from their times to
// estimate the rotation itself.
void Rotate_CopyOnly(benchmark::State& state) {
    const Raster src = noise(kRotW, kRotH);
    for (auto _ : state) {
        Raster r = src;
        benchmark::DoNotOptimize(r.bits());
    }
}

#define ROTATE_CASES(fn)                                                                    \
    BENCHMARK_CAPTURE(fn, 30deg, 30.0)->Unit(benchmark::kMillisecond)->UseRealTime();       \
    BENCHMARK_CAPTURE(fn, minus30deg, -30.0)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(fn, 12_5deg, 12.5)->Unit(benchmark::kMillisecond)->UseRealTime();     \
    BENCHMARK_CAPTURE(fn, 90deg, 90.0)->Unit(benchmark::kMillisecond)->UseRealTime()

ROTATE_CASES(Rotate_Literal);
ROTATE_CASES(Rotate_Ours);
ROTATE_CASES(Rotate_Ours1);
ROTATE_CASES(Rotate_OursPortable);
ROTATE_CASES(Rotate_QtFastRGB32);
ROTATE_CASES(Rotate_QtFastBGR888);
BENCHMARK(Rotate_CopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- mirror 1920 x 1080

void Mirror_Memcpy(benchmark::State& state) {
    const Raster src = noise(1920, 1080);
    // Allocated once outside the loop, so this baseline measures pure copying into memory that is
    // already in use.
    Raster dst = Raster::uninitialized(1920, 1080);
    for (auto _ : state) {
        std::memcpy(dst.bits(), src.bits(), src.byteCount());
        benchmark::DoNotOptimize(dst.bits());
    }
}
void Mirror_CopyRaster(benchmark::State& state) {
    const Raster src = noise(1920, 1080);
    for (auto _ : state) {
        // Unlike the memcpy case, a new raster is made and dropped in each iteration, as the
        // mirrors below do with their results, so this is the closer baseline for them.
        Raster copy = src;
        benchmark::DoNotOptimize(copy.bits());
    }
}
void Mirror_LeftRight(benchmark::State& state) {
    const Raster src = noise(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(imaging::mirrorLeftRight(src));
}
void Mirror_TopBottom(benchmark::State& state) {
    const Raster src = noise(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(imaging::mirrorTopBottom(src));
}
void Mirror_LiteralLeftRight(benchmark::State& state) {
    const Raster src = noise(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(reference::MirrorLeftRight(src));
}
void Mirror_QtBGR888(benchmark::State& state, bool horizontal) {
    const QImage src = qtImage(noise(1920, 1080), QImage::Format_BGR888);
    // Exactly one axis is flipped: true gives mirrored(true, false), left to right, and false
    // gives mirrored(false, true), top to bottom.
    for (auto _ : state) benchmark::DoNotOptimize(src.mirrored(horizontal, !horizontal));
}

BENCHMARK(Mirror_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Mirror_CopyRaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Mirror_LeftRight)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Mirror_TopBottom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Mirror_LiteralLeftRight)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Mirror_QtBGR888, leftRight, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Mirror_QtBGR888, topBottom, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main for the whole executable, so it must stay outside the unnamed namespace, and
// another source linked into the same program must not define its own.
BENCHMARK_MAIN();
