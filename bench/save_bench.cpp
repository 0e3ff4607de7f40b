// Saving a selection of a whole 1920 x 1080 screen (a real desktop's picture) as JPEG
// and as PNG, as the
// save-region window does it after the dialog: the region of the frozen picture
// (read in place, not copied), the encode and the file written (through a temporary
// file that then replaces the target, synced to the disk), side by side with a bare
// encode of the same pixels into memory by the same library with the same settings
// (libjpeg; libpng at the writer's level and filter).
//   Cold  after allocation churn (transforms_support.h), the way a save in a long
//         run meets it; the bare encode gets a new output buffer
//   Warm  the same again at once, the memory of the call before at hand
// Each save writes a new file; Interleaved_WarmReplacing saves over the file saved
// before, as when the same name is chosen again.
// Goal: Save within 1.2 x BareEncode, cold against cold and warm against warm, for
// each format. Interleaved runs the two in turn and gives the ratio directly; its
// "bytes" counter is the file's size.
//
// Run: save_bench  (no display needed). The file goes to a temporary folder under
// $TMPDIR: on a disk that other programs keep busy, writes may wait for the disk's
// write-back; TMPDIR=/dev/shm measures the program's own part alone.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <png.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A real desktop as a screen grab shows it (data/desktop-1920x1080.png, taken on a
// 1920 x 1080 X display under xfwm4): a wood-grain wallpaper, a text window, a file
// chooser, a directory listing and a message box, so that the encoders meet a
// photograph-like background, flat window surfaces and text.
imaging::Raster desktop() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, SCREENCHALK_DESKTOP_PICTURE)) {
        std::fprintf(stderr, "save_bench: cannot read %s: %s\n", SCREENCHALK_DESKTOP_PICTURE,
                     image.message);
        std::exit(1);
    }
    if (image.width != kWidth || image.height != kHeight) {
        std::fprintf(stderr, "save_bench: %s is %ux%u, not %dx%d\n", SCREENCHALK_DESKTOP_PICTURE,
                     image.width, image.height, kWidth, kHeight);
        std::exit(1);
    }
    image.format = PNG_FORMAT_BGR;  // the raster's byte order
    imaging::Raster r(kWidth, kHeight);
    if (!png_image_finish_read(&image, nullptr, r.bits(), static_cast<png_int_32>(r.stride()),
                               nullptr)) {
        std::fprintf(stderr, "save_bench: cannot decode %s: %s\n", SCREENCHALK_DESKTOP_PICTURE,
                     image.message);
        std::exit(1);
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

// The bare PNG encode: libpng into a growing buffer in memory, the settings of the
// file (png_encoder.cpp). `out` may hold the memory of the call before.
void pngAppend(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void pngNoFlush(png_structp) {}

void barePngEncode(const imaging::Raster& picture, std::vector<unsigned char>& out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngAppend, pngNoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                 static_cast<png_uint_32>(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, codecs::kPngCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, codecs::kPngRowFilter);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < picture.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(picture.scanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

enum class Format { Jpeg, Png };

// One bare encode of the screen; a cold one into fresh memory. Returns the size.
class Bare {
  public:
    std::size_t encode(Format format, bool cold) {
        if (format == Format::Png) {
            if (cold) {
                std::vector<unsigned char> fresh;
                barePngEncode(screen(), fresh);
                benchmark::DoNotOptimize(fresh.data());
                return fresh.size();
            }
            barePngEncode(screen(), png_);
            benchmark::DoNotOptimize(png_.data());
            return png_.size();
        }
        unsigned char* buffer = cold ? nullptr : jpeg_;
        unsigned long size = cold ? 0 : jpegSize_;
        bareEncode(screen(), buffer, size);
        benchmark::DoNotOptimize(buffer);
        if (cold) {
            std::free(buffer);
        } else {
            jpeg_ = buffer;
            jpegSize_ = std::max(jpegSize_, size);
        }
        return size;
    }
    ~Bare() { std::free(jpeg_); }

  private:
    std::vector<unsigned char> png_;
    unsigned char* jpeg_ = nullptr;
    unsigned long jpegSize_ = 0;
};

// The JPEG family keeps its names of before (BareEncode_*, Save_*, Interleaved_*);
// the PNG family is the same under Png*.
void bareFamily(benchmark::State& state, Format format, bool cold) {
    std::mt19937 rng(7);
    Bare bare;
    std::size_t bytes = 0;
    if (!cold) bare.encode(format, false);  // a buffer big enough from now on
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            bench::churn(rng);
            bench::readThrough(screen());
            state.ResumeTiming();
        }
        bytes = bare.encode(format, cold);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BareEncode_Cold(benchmark::State& state) {
    bareFamily(state, Format::Jpeg, true);
}
void BareEncode_Warm(benchmark::State& state) {
    bareFamily(state, Format::Jpeg, false);
}
void PngBareEncode_Cold(benchmark::State& state) {
    bareFamily(state, Format::Png, true);
}
void PngBareEncode_Warm(benchmark::State& state) {
    bareFamily(state, Format::Png, false);
}

// What the window does with a region, the whole screen here: the region as the
// file reads it (the frozen picture's own rows), the encode and the file written.
void save(Format format, const QString& path) {
    imaging::Raster copy;
    const imaging::RasterView region = imaging::regionOf(screen(), kWhole, copy);
    if (format == Format::Png)
        codecs::writePngFile(region, path);
    else
        codecs::writeJpegFile(region, path);
}

// Where each save goes: a new file each time, as a person mostly saves, or over the
// file saved before (the same name chosen again), which also frees that file's
// blocks. A new name's older file is removed by prepare(), outside the timing.
class Target {
  public:
    Target(Format format, bool replacing)
        : extension_(format == Format::Png ? QStringLiteral("png") : QStringLiteral("jpg")),
          replacing_(replacing) {}
    void prepare() {
        if (!replacing_) QFile::remove(path());
        ++count_;
    }
    QString path() const {
        return dir_.filePath(replacing_ ? QStringLiteral("shot.") + extension_
                                        : QStringLiteral("shot%1.").arg(count_) + extension_);
    }

  private:
    QTemporaryDir dir_;
    QString extension_;
    bool replacing_;
    int count_ = 0;
};

void saveFamily(benchmark::State& state, Format format, bool cold) {
    Target target(format, false);
    std::mt19937 rng(7);
    if (!cold) save(format, target.path());
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) {
            bench::churn(rng);
            bench::readThrough(screen());
        }
        target.prepare();
        state.ResumeTiming();
        save(format, target.path());
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(target.path()).size());
}
void Save_Cold(benchmark::State& state) {
    saveFamily(state, Format::Jpeg, true);
}
void Save_Warm(benchmark::State& state) {
    saveFamily(state, Format::Jpeg, false);
}
void PngSave_Cold(benchmark::State& state) {
    saveFamily(state, Format::Png, true);
}
void PngSave_Warm(benchmark::State& state) {
    saveFamily(state, Format::Png, false);
}

// Both in turn within one loop, so that whatever else the machine does falls on
// both alike: the wall time of each summed, and their ratio.
void interleaved(benchmark::State& state, Format format, bool cold, bool replacing) {
    Target target(format, replacing);
    std::mt19937 rng(7);
    Bare bare;
    std::size_t bytes = 0;
    if (!cold) {
        bare.encode(format, false);
        save(format, target.path());
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration bareTime{}, saving{};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            if (cold) {
                bench::churn(rng);
                bench::readThrough(screen());
            }
            if (which == 1) target.prepare();
            const Clock::time_point start = Clock::now();
            if (which == 0) {
                bare.encode(format, cold);
                bareTime += Clock::now() - start;
            } else {
                save(format, target.path());
                saving += Clock::now() - start;
            }
        }
    }
    bytes = static_cast<std::size_t>(QFileInfo(target.path()).size());
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = std::chrono::duration<double, std::milli>(bareTime).count() / n;
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(saving).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(saving).count() /
                              std::chrono::duration<double>(bareTime).count();
    state.counters["bytes"] = static_cast<double>(bytes);
}
void Interleaved_Cold(benchmark::State& state) {
    interleaved(state, Format::Jpeg, true, false);
}
void Interleaved_Warm(benchmark::State& state) {
    interleaved(state, Format::Jpeg, false, false);
}
void Interleaved_WarmReplacing(benchmark::State& state) {
    interleaved(state, Format::Jpeg, false, true);
}
void PngInterleaved_Cold(benchmark::State& state) {
    interleaved(state, Format::Png, true, false);
}
void PngInterleaved_Warm(benchmark::State& state) {
    interleaved(state, Format::Png, false, false);
}
void PngInterleaved_WarmReplacing(benchmark::State& state) {
    interleaved(state, Format::Png, false, true);
}

// The same region as an uncompressed BMP, for its size beside the other two.
void BmpSize(benchmark::State& state) {
    Target target(Format::Jpeg, true);
    const QString path = target.path() + QStringLiteral(".bmp");
    for (auto _ : state) {
        imaging::Raster copy;
        codecs::writeBmpFile(imaging::regionOf(screen(), kWhole, copy), path);
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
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
SAVE_BENCHMARK(PngBareEncode_Cold)->Iterations(kColdIterations);
SAVE_BENCHMARK(PngSave_Cold)->Iterations(kColdIterations);
SAVE_BENCHMARK(PngBareEncode_Warm);
SAVE_BENCHMARK(PngSave_Warm);
BENCHMARK(Interleaved_Cold)->Unit(benchmark::kMillisecond)->Iterations(kColdIterations);
BENCHMARK(Interleaved_Warm)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(Interleaved_WarmReplacing)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(PngInterleaved_Cold)->Unit(benchmark::kMillisecond)->Iterations(kColdIterations);
BENCHMARK(PngInterleaved_Warm)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(PngInterleaved_WarmReplacing)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BmpSize)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
