// An uncompressed 24-bit BMP: a file header, a BITMAPINFOHEADER and the rows from
// the bottom up, blue-green-red, each padded to a multiple of 4 bytes. A Raster's
// rows have that layout, but a view's row may go on with pixels beside the
// picture, so each row is written as its pixels and then zero padding.
#include <QIODevice>
#include <array>
#include <cstdint>

#include "codecs/picture_files.h"
#include "imaging/error_texts.h"

namespace codecs {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dots per inch, a screen's

template <std::size_t N>
void put(std::array<char, N>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void writeAll(QIODevice& out, const char* data, qint64 size) {
    if (out.write(data, size) != size) throw imaging::Error(out.errorString().toStdString());
}

}  // namespace

void encodeBmp(imaging::RasterView picture, QIODevice& out) {
    if (picture.empty()) throw imaging::Error(imaging::texts::kEmptySource);
    const std::size_t used = static_cast<std::size_t>(picture.width()) * 3;
    const std::size_t stride = imaging::Raster::strideFor(picture.width());
    const auto imageSize = static_cast<std::uint32_t>(stride * picture.height());
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;

    std::array<char, kFileHeaderSize + kInfoHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    put(header, 2, offset + imageSize, 4);  // file size
    put(header, 10, offset, 4);             // where the pixels start
    put(header, 14, kInfoHeaderSize, 4);
    put(header, 18, static_cast<std::uint32_t>(picture.width()), 4);
    put(header, 22, static_cast<std::uint32_t>(picture.height()), 4);  // > 0: bottom-up
    put(header, 26, 1, 2);                                             // planes
    put(header, 28, 24, 2);                                            // bits per pixel
    put(header, 30, 0, 4);                                             // BI_RGB: uncompressed
    put(header, 34, imageSize, 4);
    put(header, 38, kPixelsPerMetre, 4);
    put(header, 42, kPixelsPerMetre, 4);
    // Colours used and important: 0 (no palette).
    writeAll(out, header.data(), static_cast<qint64>(header.size()));

    const char padding[3] = {};
    for (int y = picture.height() - 1; y >= 0; --y) {
        writeAll(out, reinterpret_cast<const char*>(picture.scanLine(y)),
                 static_cast<qint64>(used));
        if (stride != used) writeAll(out, padding, static_cast<qint64>(stride - used));
    }
}

}  // namespace codecs
