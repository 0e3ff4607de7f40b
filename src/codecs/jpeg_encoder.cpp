// JPEG through libjpeg: baseline, YCbCr, the library's default settings at quality
// 100 (baseline forced). The compressed bytes go to the device in chunks that a
// thread of its own writes while the encoder goes on (chunk_writer.h).
// libjpeg's default error handler would end the program; ours jumps back to
// compress(), which cleans up and lets encodeJpeg() raise the error.
#include <QIODevice>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "codecs/chunk_writer.h"
#include "codecs/picture_files.h"
#include "imaging/error_texts.h"

// After the standard headers: jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace codecs {

namespace {

constexpr std::size_t kChunkSize = ChunkPool::kChunkSize;
// Rows handed to libjpeg per call.
constexpr int kRowsPerCall = 16;

struct Destination {
    jpeg_destination_mgr pub{};
    ChunkWriter* writer = nullptr;
    bool writeFailed = false;
    unsigned char* chunk = nullptr;  // being filled; ours until queued
};

struct ErrorHandler {
    jpeg_error_mgr pub{};
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX] = {};
};

// Callbacks that libjpeg calls; none of them holds an object with a destructor, so
// the jump out of them skips nothing.
void startDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->chunk = d->writer->take();
    d->pub.next_output_byte = d->chunk;
    d->pub.free_in_buffer = kChunkSize;
}

// Queues the chunk being filled for the writer.
void flush(j_compress_ptr cinfo, std::size_t bytes) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    if (!d->writer->write(d->chunk, bytes)) {
        d->writeFailed = true;
        cinfo->err->msg_code = JERR_FILE_WRITE;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    d->chunk = nullptr;
}

boolean bufferFull(j_compress_ptr cinfo) {
    flush(cinfo, kChunkSize);
    startDestination(cinfo);
    return TRUE;
}

void endDestination(j_compress_ptr cinfo) {
    flush(cinfo, kChunkSize - cinfo->dest->free_in_buffer);
}

void jumpBack(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorHandler*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->back, 1);
}

void noMessages(j_common_ptr) {}

// True when the whole picture was compressed and handed to the destination. Holds
// nothing that needs a destructor, so libjpeg's errors may jump back into it.
bool compress(imaging::RasterView picture, Destination& dest, ErrorHandler& errors,
              std::vector<JSAMPLE>* rgbRows) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jumpBack;
    errors.pub.output_message = noMessages;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = startDestination;
    dest.pub.empty_output_buffer = bufferFull;
    dest.pub.term_destination = endDestination;
    cinfo.dest = &dest.pub;

    cinfo.image_width = static_cast<JDIMENSION>(picture.width());
    cinfo.image_height = static_cast<JDIMENSION>(picture.height());
    cinfo.input_components = 3;
#ifdef JCS_EXTENSIONS
    // The rows go in as they are, blue-green-red.
    cinfo.in_color_space = JCS_EXT_BGR;
#else
    cinfo.in_color_space = JCS_RGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    JSAMPROW rows[kRowsPerCall];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = static_cast<int>(cinfo.next_scanline);
        const int count = std::min(kRowsPerCall, picture.height() - first);
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* src = picture.scanLine(first + i);
            if (rgbRows == nullptr) {
                rows[i] = const_cast<JSAMPROW>(src);
                continue;
            }
            JSAMPLE* dst = rgbRows->data() + static_cast<std::size_t>(i) * picture.width() * 3;
            for (int x = 0; x < picture.width(); ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            rows[i] = dst;
        }
        jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

void encodeJpeg(imaging::RasterView picture, QIODevice& out) {
    if (picture.empty()) throw imaging::Error(imaging::texts::kEmptySource);
    // The chunks stay for the next picture: fresh memory costs a page fault for
    // every 4 KiB on first touch. Pictures are saved one at a time per thread.
    thread_local ChunkPool pool;
    ChunkWriter writer(out, pool);
    Destination dest;
    dest.writer = &writer;
    ErrorHandler errors;
    std::vector<JSAMPLE> rgbRows;
#ifndef JCS_EXTENSIONS
    rgbRows.resize(static_cast<std::size_t>(picture.width()) * 3 * kRowsPerCall);
#endif
    const bool done = compress(picture, dest, errors, rgbRows.empty() ? nullptr : &rgbRows);
    if (dest.chunk != nullptr) writer.giveBack(dest.chunk);  // left by an error
    const bool written = writer.finish();
    if (done && written) return;
    if (!written || dest.writeFailed) throw imaging::Error(writer.error().toStdString());
    throw imaging::Error(errors.message);
}

}  // namespace codecs
