/*
 * Reads a picture file into a raster by trying three readers in turn: the fast PNG reader on the
 * whole file in memory, libpng row by row, then QImageReader. A reader passes the file on only
 * when it cannot handle it; a wrong size or a broken PNG ends the search. Where rows need placing
 * or reducing, PictureRows says where each source row goes, and the loops fill that span, then
 * call put, and finish after the last row. Standard exceptions from any of the readers become an
 * Unreadable result.
 */
#include "platform/wayland/screen_picture.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/picture_rows.h"
#include "codecs/png_fast.h"
#include "imaging/pixel_convert.h"
#include "imaging/raster_memory.h"
#include "platform/qt_grab.h"

// libpng last: its setjmp wrapper must see <csetjmp> first.
#include <png.h>

namespace platform {

namespace {

using Outcome = ScreenPictureRead::Outcome;

struct FileCloser {
    void operator()(std::FILE* f) const noexcept {
        if (f) std::fclose(f);
    }
};

// What the PNG decoder may tell the caller.
enum class PngResult { Read, NotForThisReader, Broken, WrongSize };

// Decodes a non-interlaced PNG row by row into one row of scratch, from which the
// part that lands in `into` is copied (or reduced, see PictureRows). libpng reports
// errors by longjmp, so no object with a destructor lives in the frame between
// setjmp and the reads: the row and the rows' target live in the caller's.
PngResult readPng(std::FILE* file, QSize expected, QPoint origin, int left, int top,
                  imaging::Raster& into, QSize& size, std::vector<png_byte>& row,
                  std::optional<codecs::PictureRows>& rows) {
    // Without handlers of our own, libpng's default error handling applies, which jumps back to
    // the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return PngResult::NotForThisReader;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngResult::NotForThisReader;
    }
    // Volatile: read after a longjmp.
    volatile PngResult result = PngResult::Broken;
    // Errors raised by libpng and the png_longjmp calls below both land here, where the structs
    // are freed. The deliberate jumps set result first; an error inside libpng leaves it at
    // Broken.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Stored before the size check, so that the caller can report the size of a picture that does
    // not fit.
    size = QSize(static_cast<int>(std::min<png_uint_32>(width, INT32_MAX)),
                 static_cast<int>(std::min<png_uint_32>(height, INT32_MAX)));
    if (!codecs::PictureRows::fits(size, expected)) {
        result = PngResult::WrongSize;
        png_longjmp(png, 1);
    }
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        result = PngResult::NotForThisReader;
        png_longjmp(png, 1);
    }
    // Any 8-bit-per-channel result as blue, green, red.
    png_set_expand(png);
    // Palette and low-depth grey images were expanded to 8 bits above, and transparency to an
    // alpha channel; the next calls reduce 16-bit samples, spread grey over three channels and
    // drop the alpha.
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    // The copy below counts on three bytes a pixel, for example 5760 bytes for a width of 1920.
    // Any other layout is left to the next reader.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 3) {
        result = PngResult::NotForThisReader;
        png_longjmp(png, 1);
    }
    if (row.size() < static_cast<std::size_t>(width) * 3)
        row.resize(static_cast<std::size_t>(width) * 3);

    {
        // The catch block only sets a flag, and the jump comes after it: a longjmp out of a
        // handler would skip the end of the exception's handling.
        volatile bool noMemory = false;
        try {
            rows.emplace(size, expected, origin, left, top, into);
        } catch (...) {
            noMemory = true;
        }
        if (noMemory) {
            result = PngResult::NotForThisReader;
            png_longjmp(png, 1);
        }
    }
    for (std::int64_t y = 0; y < rows->rowsNeeded(); ++y) {
        // PNG rows can only be decoded in order, so a row with no target is still read and then
        // passed over.
        png_read_row(png, row.data(), nullptr);
        const codecs::PictureRows::Span to = rows->span(y);
        if (to.to == nullptr) continue;
        // The span holds source columns x0 up to but not including x1: 100 to 300 copies 600 bytes
        // from byte 300 of the row.
        std::memcpy(to.to, row.data() + 3 * to.x0, static_cast<std::size_t>(to.x1 - to.x0) * 3);
        rows->put(y);
    }
    rows->finish();
    // The rest of the file (rows below, the end chunks) is not needed.
    png_destroy_read_struct(&png, &info, nullptr);
    return PngResult::Read;
}

}  // namespace

// The whole file in memory, for the fast reader (2 MiB pages, given back after).
class FileBytes {
  public:
    // Leaves data() null when the file cannot be opened, is empty, is larger than 2 GiB or is read
    // short; readPicture then goes on to libpng.
    explicit FileBytes(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return;
        const qint64 n = f.size();
        if (n <= 0 || n > (qint64{1} << 31)) return;
        bytes_ = taken_ = static_cast<std::size_t>(n);
        data_ = imaging::detail::takePixelMemory(taken_);
        // A short read clears only bytes_; taken_ keeps the size that the destructor needs to give
        // the memory back.
        if (f.read(reinterpret_cast<char*>(data_), n) != n) bytes_ = 0;
    }
    ~FileBytes() {
        if (data_) imaging::detail::givePixelMemory(data_, taken_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    std::uint8_t* data() const { return bytes_ > 0 ? data_ : nullptr; }
    std::size_t bytes() const { return bytes_; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t taken_ = 0;
};

namespace {

ScreenPictureRead readPicture(const QString& file, QSize expected, QPoint origin, int left, int top,
                              imaging::Raster& into) {
    {
        // The block ends before the next reader starts, so the file's bytes are not held during a
        // slower decode.
        FileBytes bytes(file);
        if (bytes.data() != nullptr) {
            QSize size;
            switch (codecs::readPngFast(bytes.data(), bytes.bytes(), expected, origin, left, top,
                                        into, size)) {
                case codecs::FastPngResult::Read:
                    return {Outcome::Read, size};
                case codecs::FastPngResult::WrongSize:
                    return {Outcome::WrongSize, size};
                case codecs::FastPngResult::Broken:
                    return {Outcome::Unreadable, size};
                case codecs::FastPngResult::NotForThisReader:
                    break;
            }
        }
    }
    {
        std::unique_ptr<std::FILE, FileCloser> f(
            std::fopen(QFile::encodeName(file).constData(), "rb"));
        if (!f) return {Outcome::Unreadable, {}};
        png_byte signature[8] = {};
        // A file shorter than eight bytes or with another signature skips libpng and goes to Qt's
        // reader.
        if (std::fread(signature, 1, 8, f.get()) == 8 && png_sig_cmp(signature, 0, 8) == 0) {
            // libpng checks the signature itself, so it has to start at the first byte again.
            std::rewind(f.get());
            std::vector<png_byte> row;
            std::optional<codecs::PictureRows> rows;
            QSize size;
            switch (readPng(f.get(), expected, origin, left, top, into, size, row, rows)) {
                case PngResult::Read:
                    return {Outcome::Read, size};
                case PngResult::WrongSize:
                    return {Outcome::WrongSize, size};
                case PngResult::Broken:
                    return {Outcome::Unreadable, size};
                case PngResult::NotForThisReader:
                    break;
            }
        }
    }
    QImageReader reader(file);
    // The pixels stay as stored: an orientation noted in the file must not turn the picture or
    // swap its sides before the size check.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) return {Outcome::Unreadable, {}};
    if (!codecs::PictureRows::fits(image.size(), expected))
        return {Outcome::WrongSize, image.size()};
    if (image.size() == expected) {
        copyScreenImage(image, origin, left, top, into);
        return {Outcome::Read, image.size()};
    }
    // A picture in the output's device pixels: reduced row by row.
    const QImage bgrx = image.convertToFormat(QImage::Format_RGB32);
    codecs::PictureRows rows(image.size(), expected, origin, left, top, into);
    for (std::int64_t y = 0; y < rows.rowsNeeded(); ++y) {
        const codecs::PictureRows::Span to = rows.span(y);
        // Source pixels take four bytes here, so x0 = 10 starts at byte 40, while the target takes
        // three.
        imaging::convertBgrxToBgr(bgrx.constScanLine(static_cast<int>(y)) + 4 * to.x0, to.to,
                                  static_cast<std::size_t>(to.x1 - to.x0));
        rows.put(y);
    }
    rows.finish();
    return {Outcome::Read, image.size()};
}

}  // namespace

ScreenPictureRead readScreenPicture(const QString& file, QSize expected, QPoint origin, int left,
                                    int top, imaging::Raster& into) {
    // The readers' local objects are already destroyed when the handler runs, so file and memory
    // are released. The size comes back invalid, even if it had been read.
    try {
        return readPicture(file, expected, origin, left, top, into);
    } catch (const std::exception&) {
        return {ScreenPictureRead::Outcome::Unreadable, {}};
    }
}

}  // namespace platform
