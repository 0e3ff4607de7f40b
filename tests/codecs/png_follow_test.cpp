// Reading a PNG file while another program writes it: the picture in the raster
// equals Qt's reading of the finished file, and every file that must not be taken
// (there before, never written, broken, cut short, of another size, replaced by
// another file) is refused, so that the portal's ordinary read takes over.
#include <gtest/gtest.h>
#include <png.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "codecs/png_follow.h"
#include "imaging/area_reduce.h"
#include "support/raster_assertions.h"

namespace codecs {
namespace {

using namespace std::chrono_literals;
using imaging::Raster;
using imaging::TRGBStr;

const QSize kSize(211, 97);

// A PNG in memory, every row filter used, the compressed rows in small IDAT chunks
// so that the file grows chunk by chunk as a portal writes it.
QByteArray encodePng(QSize size, bool alpha) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
        },
        nullptr);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_buffer_size(png, 1024);
    const int bpp = alpha ? 4 : 3;
    png_set_IHDR(png, info, static_cast<png_uint_32>(size.width()),
                 static_cast<png_uint_32>(size.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(size.width()) * bpp);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            png_byte* p = &row[static_cast<std::size_t>(x) * bpp];
            // Smooth parts and sharp ones, so that every filter is chosen somewhere.
            p[0] = static_cast<png_byte>(x * 3 + y);
            p[1] = static_cast<png_byte>((x / 9) % 2 ? 250 - y : y * 5);
            p[2] = static_cast<png_byte>((x ^ y) * 7);
            if (alpha) p[3] = 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Qt's reading of the same file, placed as the follower places it.
Raster reference(const QByteArray& file, QPoint origin, int left, int top, QSize rect) {
    const QImage image = QImage::fromData(file, "PNG").convertToFormat(QImage::Format_RGB32);
    Raster r(rect.width(), rect.height());
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const int sx = left + x - origin.x(), sy = top + y - origin.y();
            if (sx < 0 || sy < 0 || sx >= image.width() || sy >= image.height()) continue;
            const QRgb c = image.pixel(sx, sy);
            r.setPixel(x, y,
                       {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                        static_cast<std::uint8_t>(qRed(c))});
        }
    return r;
}

// Writes `bytes` to `path` in pieces with pauses between, as a slow writer does.
void writeSlowly(const QString& path, const QByteArray& bytes, int piece = 700) {
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(f, nullptr);
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        std::fwrite(bytes.constData() + at, 1,
                    static_cast<std::size_t>(std::min<qsizetype>(piece, bytes.size() - at)), f);
        std::fflush(f);
        std::this_thread::sleep_for(1ms);
    }
    std::fclose(f);
}

struct PngFollowTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("out.png"));
    Raster into{kSize.width(), kSize.height()};

    PngFollowTest() { into.fill(TRGBStr{1, 2, 3}); }

    // Follows `path` while `write` runs on a thread of its own, then finishes as the
    // portal's answer would.
    bool follow(const std::function<void()>& write, QPoint origin = {}, int left = 0, int top = 0) {
        PngFollower follower(path, kSize, origin, left, top, into);
        std::thread writer(write);
        writer.join();
        return follower.finish(2s);
    }
};

TEST_F(PngFollowTest, AFileReadWhileItIsWrittenEqualsQtsReading) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const QByteArray png = encodePng(kSize, alpha);
        ASSERT_FALSE(png.isEmpty());
        ASSERT_TRUE(follow([&] { writeSlowly(path, png); }));
        EXPECT_TRUE(testing_support::samePixels(into, reference(png, {}, 0, 0, kSize)));
        QFile::remove(path);
    }
}

TEST_F(PngFollowTest, ThePartAskedForLandsInPlaceAndTheRestIsBlack) {
    const QByteArray png = encodePng(kSize, false);
    // The picture's (0, 0) at (-5, 3) on the screen; the raster's at (40, -10).
    ASSERT_TRUE(follow([&] { writeSlowly(path, png, 4096); }, QPoint(-5, 3), 40, -10));
    EXPECT_TRUE(testing_support::samePixels(into, reference(png, QPoint(-5, 3), 40, -10, kSize)));
}

// A scaled output's picture, in its device pixels, is reduced to the screen's size
// as it is read: the same pixels as an area average of the whole picture, placed.
TEST_F(PngFollowTest, AScaledOutputsPictureIsReducedAsItIsRead) {
    for (const QSize device : {QSize(422, 194), QSize(317, 146)}) {  // 2 and 1.5
        SCOPED_TRACE(device.width());
        const QByteArray png = encodePng(device, false);
        into.fill(TRGBStr{1, 2, 3});
        ASSERT_TRUE(follow([&] { writeSlowly(path, png, 4096); }, QPoint(-5, 3), 40, -10));
        Raster reduced(kSize.width(), kSize.height());
        imaging::reduceArea(reference(png, {}, 0, 0, device), reduced);
        Raster want(kSize.width(), kSize.height());
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const int sx = 40 + x + 5, sy = -10 + y - 3;
                if (sx < kSize.width() && sy >= 0) want.setPixel(x, y, reduced.pixel(sx, sy));
            }
        EXPECT_TRUE(testing_support::samePixels(into, want));
        QFile::remove(path);
    }
}

TEST_F(PngFollowTest, AFileMovedIntoPlaceWholeIsReadToo) {
    const QByteArray png = encodePng(kSize, true);
    ASSERT_TRUE(follow([&] {
        const QString temporary = dir.filePath(QStringLiteral("partial"));
        writeSlowly(temporary, png, 8192);
        QDir().rename(temporary, path);
    }));
    EXPECT_TRUE(testing_support::samePixels(into, reference(png, {}, 0, 0, kSize)));
}

// Each of these files is refused; the raster may hold part of a picture then, which
// the ordinary read overwrites.
TEST_F(PngFollowTest, FilesThatMustNotBeTakenAreRefused) {
    const QByteArray good = encodePng(kSize, false);
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const QByteArray cut = good.left(good.size() - 40);
    const QByteArray larger = encodePng(QSize(kSize.width() + 1, kSize.height()), false);
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"nothing written", [] {}},
        {"a byte changed", [&] { writeSlowly(path, flipped); }},
        {"cut short", [&] { writeSlowly(path, cut); }},
        {"another size", [&] { writeSlowly(path, larger); }},
        {"not a picture", [&] { writeSlowly(path, QByteArray(5000, 'x')); }},
        {"replaced by another file after it was read",
         [&] {
             writeSlowly(path, good);
             std::this_thread::sleep_for(50ms);
             const QString other = dir.filePath(QStringLiteral("other"));
             writeSlowly(other, good, 100000);
             // Over the older name, as a portal writing through a temporary file does.
             ASSERT_EQ(std::rename(QFile::encodeName(other).constData(),
                                   QFile::encodeName(path).constData()),
                       0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(follow(c.write));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms) << "no long wait";
        QFile::remove(path);
    }
}

TEST_F(PngFollowTest, AFileThereBeforeIsLeftAlone) {
    const QByteArray png = encodePng(kSize, false);
    writeSlowly(path, png, 100000);
    EXPECT_FALSE(follow([] {}));
    EXPECT_EQ(into.pixel(0, 0), (TRGBStr{1, 2, 3})) << "nothing written into the raster";
}

}  // namespace
}  // namespace codecs
