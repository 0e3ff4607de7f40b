// PNG through libpng: 8-bit RGB, no interlace, zlib level 2 with the "up" filter on
// every row. A screen is mostly window surfaces, wallpaper and text, where a row is
// much like the one above it: "up" turns those into runs of small values that a
// fast zlib level packs well. On the real 1920 x 1080 desktop of bench/save_bench
// (wood-grain wallpaper, text windows, a file chooser) libpng took 50 ms for 729 KB
// this way; "sub" took 59 ms for 1.19 MB, Paeth 64 ms for 756 KB, the adaptive
// choice of filter 90 ms for 744 KB; level 1 was 7 % faster and 3 % larger, level 3
// 45 % slower for 3 % less, level 6 four times as slow for 11 % less. Qt's writer
// took 138 ms for 678 KB at its default setting. "up" was also the fastest and
// within 1 % of the smallest of the single filters on three more screens of this
// program (docs/).
// The compressed bytes go to the device in chunks that a thread of its own writes
// while libpng goes on (chunk_writer.h). libpng reports errors by jumping back to
// compress(), which cleans up and lets encodePng() raise them.
#include <QIODevice>
#include <csetjmp>
#include <cstring>

#include "codecs/chunk_writer.h"
#include "codecs/picture_files.h"
#include "imaging/error_texts.h"

#include <png.h>

namespace codecs {

static_assert(kPngRowFilter == PNG_FILTER_UP);

namespace {

constexpr std::size_t kChunkSize = ChunkPool::kChunkSize;

struct Destination {
    ChunkWriter* writer = nullptr;
    bool writeFailed = false;
    unsigned char* chunk = nullptr;  // being filled; ours until queued
    std::size_t used = 0;
    char message[200] = {};
};

// Callbacks that libpng calls; none of them holds an object with a destructor, so
// the jump out of them skips nothing.
void fail(png_structp png, png_const_charp message) {
    auto* d = static_cast<Destination*>(png_get_error_ptr(png));
    std::strncpy(d->message, message, sizeof d->message - 1);
    png_longjmp(png, 1);
}

void noWarnings(png_structp, png_const_charp) {}

bool queue(Destination& d) {
    if (d.used == 0) return true;
    if (!d.writer->write(d.chunk, d.used)) {
        d.writeFailed = true;
        return false;
    }
    d.chunk = nullptr;
    d.used = 0;
    return true;
}

void writeBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* d = static_cast<Destination*>(png_get_io_ptr(png));
    while (length > 0) {
        if (d->chunk == nullptr) d->chunk = d->writer->take();
        const std::size_t n = std::min(length, kChunkSize - d->used);
        std::memcpy(d->chunk + d->used, data, n);
        d->used += n;
        data += n;
        length -= n;
        if (d->used == kChunkSize && !queue(*d)) png_error(png, "write failed");
    }
}

void flushNothing(png_structp) {}

// True when the whole picture was compressed and handed to the destination.
bool compress(imaging::RasterView picture, Destination& dest) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &dest, fail, noWarnings);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &dest, writeBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                 static_cast<png_uint_32>(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kPngCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngRowFilter);
    png_write_info(png, info);
    png_set_bgr(png);  // the rows go in as they are, blue-green-red
    for (int y = 0; y < picture.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(picture.scanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return queue(dest);
}

}  // namespace

void encodePng(imaging::RasterView picture, QIODevice& out) {
    if (picture.empty()) throw imaging::Error(imaging::texts::kEmptySource);
    // As for JPEG: the chunks stay for the next picture.
    thread_local ChunkPool pool;
    ChunkWriter writer(out, pool);
    Destination dest;
    dest.writer = &writer;
    const bool done = compress(picture, dest);
    if (dest.chunk != nullptr) writer.giveBack(dest.chunk);  // left by an error
    const bool written = writer.finish();
    if (done && written) return;
    if (!written || dest.writeFailed) throw imaging::Error(writer.error().toStdString());
    throw imaging::Error(dest.message[0] != '\0' ? dest.message : imaging::texts::kOutOfMemory);
}

}  // namespace codecs
