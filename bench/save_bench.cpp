// Saving a selection of a whole 1920 x 1080 screen as JPEG, as the save-region
// window does it after the dialog: the region of the frozen picture (read in place,
// not copied), the encode and the file written (through a temporary file that then
// replaces the target, synced to the disk), side by side with a bare libjpeg encode
// of the same pixels into memory with the same settings.
//   Cold  after allocation churn (transforms_support.h), the way a save in a long
//         run meets it; the bare encode gets a new output buffer
//   Warm  the same again at once, the memory of the call before at hand
// Each save writes a new file; Interleaved_WarmReplacing saves over the file saved
// before, as when the same name is chosen again.
// Goal: Save within 1.2 x BareEncode, cold against cold and warm against warm.
// Interleaved runs the two in turn and gives the ratio directly.
//
// Run: save_bench  (no display needed). The file goes to a temporary folder under
// $TMPDIR: on a disk that other programs keep busy, writes may wait for the disk's
// write-back; TMPDIR=/dev/shm measures the program's own part alone.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/picture_files.h"
#include "imaging/raster.h"
#include "imaging/region_copy.h"
#include "transforms_support.h"

#include <jpeglib.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A desktop as a screen grab shows it: smooth gradients, flat panels, and lines of
// small dark marks like text, so that the encoder meets edges as well as flat parts.
imaging::Raster desktop() {
    imaging::Raster r(kWidth, kHeight);
    std::mt19937 rng(3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            r.setPixel(
                x, y,
                {static_cast<std::uint8_t>(110 + x / 20), static_cast<std::uint8_t>(60 + y / 9),
                 static_cast<std::uint8_t>(30 + (x + y) / 30)});
    // Windows with text.
    for (int w = 0; w < 6; ++w) {
        const int left = 100 + w * 280, top = 80 + (w % 3) * 300;
        for (int y = top; y < top + 260 && y < kHeight; ++y)
            for (int x = left; x < left + 520 && x < kWidth; ++x) {
                const bool text = (y - top) % 18 < 11 && (y - top) > 30 && rng() % 3 == 0;
                const std::uint8_t v = text ? static_cast<std::uint8_t>(rng() % 90) : 245;
                r.setPixel(x, y, {v, v, v});
            }
    }
    return r;
}

const imaging::Raster& screen() {
    static const imaging::Raster s = desktop();
    return s;
}

const imaging::TRect kWhole{0, 0, kWidth, kHeight};

// The bare encode: libjpeg's own memory destination, the same settings as the file.
// `buffer` and `size` may hold a buffer from the call before (reused when big enough).
void bareEncode(const imaging::Raster& picture, unsigned char*& buffer, unsigned long& size) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width());
    cinfo.image_height = static_cast<JDIMENSION>(picture.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(picture.scanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

void BareEncode_Cold(benchmark::State& state) {
    std::mt19937 rng(7);
    unsigned long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        bench::readThrough(screen());
        state.ResumeTiming();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        bareEncode(screen(), buffer, size);
        benchmark::DoNotOptimize(buffer);
        bytes = size;
        std::free(buffer);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BareEncode_Warm(benchmark::State& state) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bareEncode(screen(), buffer, size);  // a buffer big enough from now on
    for (auto _ : state) {
        unsigned long used = size;
        bareEncode(screen(), buffer, used);
        benchmark::DoNotOptimize(buffer);
    }
    std::free(buffer);
}

// What the window does with a region, the whole screen here: the region as the
// file reads it (the frozen picture's own rows), the encode and the file written.
void save(const QString& path) {
    imaging::Raster copy;
    codecs::writeJpegFile(imaging::regionOf(screen(), kWhole, copy), path);
}

// Where each save goes: a new file each time, as a person mostly saves, or over the
// file saved before (the same name chosen again), which also frees that file's
// blocks. A new name's older file is removed by prepare(), outside the timing.
class Target {
  public:
    explicit Target(bool replacing) : replacing_(replacing) {}
    void prepare() {
        if (!replacing_) QFile::remove(path());
        ++count_;
    }
    QString path() const {
        return dir_.filePath(replacing_ ? QStringLiteral("shot.jpg")
                                        : QStringLiteral("shot%1.jpg").arg(count_));
    }

  private:
    QTemporaryDir dir_;
    bool replacing_;
    int count_ = 0;
};

void Save_Cold(benchmark::State& state) {
    Target target(false);
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        bench::churn(rng);
        bench::readThrough(screen());
        target.prepare();
        state.ResumeTiming();
        save(target.path());
    }
}

void Save_Warm(benchmark::State& state) {
    Target target(false);
    save(target.path());
    for (auto _ : state) {
        state.PauseTiming();
        target.prepare();
        state.ResumeTiming();
        save(target.path());
    }
}

// Both in turn within one loop, so that whatever else the machine does falls on
// both alike: the wall time of each summed, and their ratio.
void interleaved(benchmark::State& state, bool cold, bool replacing) {
    Target target(replacing);
    std::mt19937 rng(7);
    unsigned char* kept = nullptr;
    unsigned long keptSize = 0;
    if (!cold) {
        bareEncode(screen(), kept, keptSize);
        save(target.path());
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{}, saving{};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            if (cold) {
                bench::churn(rng);
                bench::readThrough(screen());
            }
            if (which == 1) target.prepare();
            const Clock::time_point start = Clock::now();
            if (which == 0) {
                unsigned char* buffer = cold ? nullptr : kept;
                unsigned long size = cold ? 0 : keptSize;
                bareEncode(screen(), buffer, size);
                benchmark::DoNotOptimize(buffer);
                if (cold) std::free(buffer);
                bare += Clock::now() - start;
            } else {
                save(target.path());
                saving += Clock::now() - start;
            }
        }
    }
    std::free(kept);
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(saving).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(saving).count() / std::chrono::duration<double>(bare).count();
}
void Interleaved_Cold(benchmark::State& state) {
    interleaved(state, true, false);
}
void Interleaved_Warm(benchmark::State& state) {
    interleaved(state, false, false);
}
void Interleaved_WarmReplacing(benchmark::State& state) {
    interleaved(state, false, true);
}

// Cold runs pay for the churn between iterations: a fixed count keeps them short.
constexpr int kColdIterations = 40;

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// The file is written on a second thread: the time that counts is the wall clock,
// and the processor time is the whole process's. On a machine shared with other
// work the fastest of the repetitions is the least disturbed one.
#define SAVE_BENCHMARK(name)            \
    BENCHMARK(name)                     \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->MeasureProcessCPUTime()       \
        ->Repetitions(5)                \
        ->ComputeStatistics("min", fastest)
SAVE_BENCHMARK(BareEncode_Cold)->Iterations(kColdIterations);
SAVE_BENCHMARK(Save_Cold)->Iterations(kColdIterations);
SAVE_BENCHMARK(BareEncode_Warm);
SAVE_BENCHMARK(Save_Warm);
BENCHMARK(Interleaved_Cold)->Unit(benchmark::kMillisecond)->Iterations(kColdIterations);
BENCHMARK(Interleaved_Warm)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(Interleaved_WarmReplacing)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
