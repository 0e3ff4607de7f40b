#include "platform/wayland/screen_picture.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/png_fast.h"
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
// part that lands in `into` is copied. libpng reports errors by longjmp, so no
// object with a destructor lives in the frame between setjmp and the reads.
PngResult readPng(std::FILE* file, QSize expected, QPoint origin, int left, int top,
                  imaging::Raster& into, QSize& size, std::vector<png_byte>& row) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return PngResult::NotForThisReader;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngResult::NotForThisReader;
    }
    // Volatile: read after a longjmp.
    volatile PngResult result = PngResult::Broken;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    size = QSize(static_cast<int>(std::min<png_uint_32>(width, INT32_MAX)),
                 static_cast<int>(std::min<png_uint_32>(height, INT32_MAX)));
    if (size != expected) {
        result = PngResult::WrongSize;
        png_longjmp(png, 1);
    }
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        result = PngResult::NotForThisReader;
        png_longjmp(png, 1);
    }
    // Any 8-bit-per-channel result as blue, green, red.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 3) {
        result = PngResult::NotForThisReader;
        png_longjmp(png, 1);
    }
    if (row.size() < static_cast<std::size_t>(width) * 3)
        row.resize(static_cast<std::size_t>(width) * 3);

    // The part of the picture that lands in the raster, in picture coordinates.
    const codecs::PicturePlacement place = codecs::placePicture(
        origin, static_cast<int>(width), static_cast<int>(height), left, top, into);
    const std::int64_t x0 = place.x0, y0 = place.y0, x1 = place.x1, y1 = place.y1;
    if (!place.whole) into.fill(imaging::TRGBStr{});
    if (x0 < x1 && y0 < y1) {
        const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
        const int toX = static_cast<int>(x0 + origin.x() - left);
        for (std::int64_t y = 0; y < y1; ++y) {
            png_read_row(png, row.data(), nullptr);
            if (y < y0) continue;
            std::memcpy(into.scanLine(static_cast<int>(y + origin.y() - top)) + 3 * toX,
                        row.data() + 3 * x0, bytes);
        }
    }
    // The rest of the file (rows below, the end chunks) is not needed.
    png_destroy_read_struct(&png, &info, nullptr);
    return PngResult::Read;
}

}  // namespace

// The whole file in memory, for the fast reader (2 MiB pages, given back after).
class FileBytes {
  public:
    explicit FileBytes(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return;
        const qint64 n = f.size();
        if (n <= 0 || n > (qint64{1} << 31)) return;
        bytes_ = taken_ = static_cast<std::size_t>(n);
        data_ = imaging::detail::takePixelMemory(taken_);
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

ScreenPictureRead readScreenPicture(const QString& file, QSize expected, QPoint origin, int left,
                                    int top, imaging::Raster& into) {
    {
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
        if (std::fread(signature, 1, 8, f.get()) == 8 && png_sig_cmp(signature, 0, 8) == 0) {
            std::rewind(f.get());
            std::vector<png_byte> row;
            QSize size;
            switch (readPng(f.get(), expected, origin, left, top, into, size, row)) {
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
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) return {Outcome::Unreadable, {}};
    if (image.size() != expected) return {Outcome::WrongSize, image.size()};
    copyScreenImage(image, origin, left, top, into);
    return {Outcome::Read, image.size()};
}

}  // namespace platform
