// The picture files a selection is saved to: uncompressed 24-bit BMP, JPEG at
// quality 100 and lossless PNG. Each is written to a temporary file beside the target, which
// replaces the target only once the whole picture is on the disk, so a failed
// save leaves neither a partial file nor a damaged older one.
#pragma once

#include <QString>

#include "imaging/raster.h"

class QIODevice;

namespace codecs {

enum class PictureKind { None, Bmp, Jpeg, Png };

// The extension of the last path component, from its last '.' (the dot included),
// lower-cased; empty when the name has no dot.
QString lowerExtension(const QString& path);
// ".bmp" is a BMP file, ".jpg" and ".jpeg" a JPEG file, ".png" a PNG file, anything
// else no file.
PictureKind pictureKind(const QString& path);

// The folder of a file name, without a trailing separator (the root keeps its own).
QString folderOf(const QString& path);

// Writes the picture, which must not be empty, to `path`. Throws imaging::Error
// whose text names the file and the cause when the file cannot be written.
void writeBmpFile(imaging::RasterView picture, const QString& path);
void writeJpegFile(imaging::RasterView picture, const QString& path);
void writePngFile(imaging::RasterView picture, const QString& path);

// The encoders on their own, into any open device. Throw imaging::Error on failure,
// with the device's error text when writing to it failed.
void encodeBmp(imaging::RasterView picture, QIODevice& out);
// Baseline JPEG in YCbCr with libjpeg's default settings at quality 100.
void encodeJpeg(imaging::RasterView picture, QIODevice& out);
// 8-bit RGB PNG, not interlaced, every row with the "up" filter, zlib at
// kPngCompressionLevel (png_encoder.cpp says why).
void encodePng(imaging::RasterView picture, QIODevice& out);
inline constexpr int kPngCompressionLevel = 2;
inline constexpr int kPngRowFilter = 0x20;  // libpng's PNG_FILTER_UP

}  // namespace codecs
