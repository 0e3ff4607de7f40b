// Reading the portal's picture file into a raster: every kind of PNG a desktop
// might write (and other formats through Qt) gives the same pixels as Qt's own
// reader, placed as a grab asks, and a broken or wrongly sized file is told apart.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <csetjmp>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codecs/png_fast.h"
#include "imaging/area_reduce.h"
#include "platform/qt_grab.h"
#include "platform/wayland/screen_picture.h"
#include "support/raster_assertions.h"

#include <png.h>

namespace platform {
namespace {

using imaging::Raster;
using Outcome = ScreenPictureRead::Outcome;
using testing_support::samePixels;

const QSize kSize(97, 61);

// 8-bit RGBA values of a busy picture (alpha varies, as it might in a file).
std::vector<std::uint8_t> rgba(QSize size) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(size.width()) * size.height() * 4);
    for (auto& b : v) b = static_cast<std::uint8_t>(random());
    return v;
}

// Writes a PNG with libpng itself, in a given colour type, depth and interlacing.
// `values` (4 bytes a pixel, of which the colour type takes what it needs) default to
// noise.
bool writePng(const QString& path, QSize size, int colorType, int depth, bool interlaced,
              int filters = PNG_ALL_FILTERS, const std::vector<std::uint8_t>* values = nullptr) {
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size.width()),
                 static_cast<png_uint_32>(size.height()), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i)
            palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                               static_cast<png_byte>(i * 7)});
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    const std::size_t rowBytes = static_cast<std::size_t>(size.width()) * channels * (depth / 8);
    const std::vector<std::uint8_t> noise = values != nullptr
                                                ? std::vector<std::uint8_t>{}
                                                : rgba(QSize(size.width() * 4, size.height()));
    const std::uint8_t* pixels = values != nullptr ? values->data() : noise.data();
    std::vector<png_bytep> rows;
    for (int y = 0; y < size.height(); ++y)
        rows.push_back(const_cast<png_bytep>(pixels + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// What Qt's reader makes of the file, placed as readScreenPicture places it.
Raster reference(const QString& path, QPoint origin, int left, int top, QSize rect) {
    Raster r(rect.width(), rect.height());
    copyScreenImage(QImage(path), origin, left, top, r);
    return r;
}

// A kind of PNG file as libpng writes it.
struct Kind {
    const char* name;
    int colorType, depth;
    bool interlaced;
};

struct ScreenPictureTest : ::testing::Test {
    QTemporaryDir dir;
};

TEST_F(ScreenPictureTest, EveryKindOfPngReadsAsQtReadsIt) {
    const Kind kinds[] = {
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"RGB 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(QString::fromUtf8(kind.name) + ".png");
        ASSERT_TRUE(writePng(path, kSize, kind.colorType, kind.depth, kind.interlaced));
        Raster got(kSize.width(), kSize.height());
        const ScreenPictureRead read = readScreenPicture(path, kSize, QPoint(0, 0), 0, 0, got);
        ASSERT_EQ(read.outcome, Outcome::Read);
        EXPECT_TRUE(samePixels(got, reference(path, QPoint(0, 0), 0, 0, kSize)));
    }
}

// Each row filter on its own, for the 8-bit kinds that portals write.
TEST_F(ScreenPictureTest, EveryRowFilterReadsAsQtReadsIt) {
    const std::pair<const char*, int> filters[] = {
        {"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
        {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH},
    };
    for (const int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        for (const auto& [name, filter] : filters) {
            SCOPED_TRACE(std::string(name) + (colorType == PNG_COLOR_TYPE_RGB ? " RGB" : " RGBA"));
            const QString path = dir.filePath(QString::fromUtf8(name) + ".png");
            ASSERT_TRUE(writePng(path, kSize, colorType, 8, false, filter));
            Raster got(kSize.width(), kSize.height());
            ASSERT_EQ(readScreenPicture(path, kSize, QPoint(0, 0), 0, 0, got).outcome,
                      Outcome::Read);
            EXPECT_TRUE(samePixels(got, reference(path, QPoint(0, 0), 0, 0, kSize)));
        }
    }
}

// A screen's worth of a desktop-like picture (gradients, bands of noise, flat
// parts), whose rows the writer filters every way: rows are read on both cores, a
// run of them from each row that needs no row above. Read with the scratch made
// ready ahead and without, whole and in part.
TEST_F(ScreenPictureTest, AScreenSizedPictureReadsAsQtReadsIt) {
    const QSize size(1920, 1080);
    std::vector<std::uint8_t> values(static_cast<std::size_t>(size.width()) * size.height() * 4);
    std::mt19937 random(11);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            std::uint8_t* p = values.data() + (static_cast<std::size_t>(y) * size.width() + x) * 4;
            const bool noise = (x / 97 + y / 61) % 5 == 0;
            const bool flat = (y / 45) % 7 == 3;
            p[0] = static_cast<std::uint8_t>(noise ? random() : flat ? 40 : x * 255 / 1919);
            p[1] = static_cast<std::uint8_t>(noise ? random() : flat ? 90 : y * 255 / 1079);
            p[2] = static_cast<std::uint8_t>(noise ? random() : ((x / 8 + y / 8) % 2) ? 200 : 40);
            p[3] = static_cast<std::uint8_t>(noise ? random() : 255);
        }
    }
    for (const int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        const QString path = dir.filePath(QStringLiteral("screen%1.png").arg(colorType));
        ASSERT_TRUE(writePng(path, size, colorType, 8, false, PNG_ALL_FILTERS, &values));
        for (const bool prepared : {true, false}) {
            for (const QRect part : {QRect(QPoint(0, 0), size), QRect(5, 3, 1901, 1003)}) {
                SCOPED_TRACE(std::string(colorType == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA") +
                             (prepared ? " prepared " : " ") + std::to_string(part.width()));
                if (prepared) codecs::prepareFastPngRead(size.width(), size.height());
                Raster got(part.width(), part.height());
                ASSERT_EQ(readScreenPicture(path, size, QPoint(0, 0), part.left(), part.top(), got)
                              .outcome,
                          Outcome::Read);
                EXPECT_TRUE(samePixels(
                    got, reference(path, QPoint(0, 0), part.left(), part.top(), part.size())));
            }
        }
    }
}

// The grab's rectangle anywhere: inside, across the edges, beside the picture,
// with the picture's corner elsewhere than (0, 0) (a desktop left of the primary
// screen).
TEST_F(ScreenPictureTest, ThePartAskedForLandsInPlaceAndTheRestIsBlack) {
    const QString png = dir.filePath("shot.png");
    ASSERT_TRUE(writePng(png, kSize, PNG_COLOR_TYPE_RGB, 8, false));
    const QString jpeg = dir.filePath("shot.jpg");
    ASSERT_TRUE(QImage(png).save(jpeg, "JPEG"));
    struct Place {
        QPoint origin;
        int left, top, width, height;
    };
    const Place places[] = {
        {{0, 0}, 10, 7, 30, 20},    {{0, 0}, -5, -3, 40, 30}, {{0, 0}, 80, 50, 40, 30},
        {{0, 0}, 200, 10, 5, 5},    {{0, 0}, 10, 100, 5, 5},  {{-40, 0}, -40, 0, 97, 61},
        {{-40, -10}, 0, 0, 57, 51}, {{0, 0}, 0, 0, 97, 61},
    };
    for (const QString& path : {png, jpeg}) {
        for (const Place& p : places) {
            SCOPED_TRACE(path.toStdString() + " at " + std::to_string(p.left) + "," +
                         std::to_string(p.top) + " origin " + std::to_string(p.origin.x()));
            Raster got(p.width, p.height);
            got.fill({1, 2, 3});
            const ScreenPictureRead read =
                readScreenPicture(path, kSize, p.origin, p.left, p.top, got);
            ASSERT_EQ(read.outcome, Outcome::Read);
            EXPECT_TRUE(samePixels(
                got, reference(path, p.origin, p.left, p.top, QSize(p.width, p.height))));
        }
    }
}

// A scaled output's picture (its device pixels, 2 or 1.5 times the screen) reads as
// the area average of Qt's reading of it, by every reader: the fast one, libpng's
// (16-bit), Qt's (interlaced, and a BMP file); a part that reaches past the picture
// is black there.
TEST_F(ScreenPictureTest, AScaledOutputsPictureIsReducedToTheScreen) {
    const Kind kinds[] = {
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
        {"RGB 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true},
        {"BMP", -1, 8, false},
    };
    for (const QSize device : {QSize(194, 122), QSize(146, 92)}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(device.width()));
            QString path =
                dir.filePath(QStringLiteral("%1-%2.png").arg(kind.name).arg(device.width()));
            ASSERT_TRUE(writePng(path, device,
                                 kind.colorType < 0 ? PNG_COLOR_TYPE_RGB : kind.colorType,
                                 kind.depth, kind.interlaced));
            if (kind.colorType < 0) {
                const QString bmp =
                    dir.filePath(QStringLiteral("scaled-%1.bmp").arg(device.width()));
                ASSERT_TRUE(QImage(path).save(bmp));
                path = bmp;
            }
            Raster reduced(kSize.width(), kSize.height());
            imaging::reduceArea(reference(path, {}, 0, 0, device), reduced);

            Raster got(kSize.width(), kSize.height());
            ScreenPictureRead read = readScreenPicture(path, kSize, QPoint(0, 0), 0, 0, got);
            ASSERT_EQ(read.outcome, Outcome::Read);
            EXPECT_EQ(read.size, device);
            EXPECT_TRUE(samePixels(got, reduced));

            // The part at (60, -4), 50 x 30: the picture's right edge and top inside it.
            Raster part(50, 30);
            read = readScreenPicture(path, kSize, QPoint(0, 0), 60, -4, part);
            ASSERT_EQ(read.outcome, Outcome::Read);
            Raster want(50, 30);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 50; ++x)
                    if (60 + x < kSize.width() && y - 4 >= 0)
                        want.setPixel(x, y, reduced.pixel(60 + x, y - 4));
            EXPECT_TRUE(samePixels(part, want));
        }
    }
}

TEST_F(ScreenPictureTest, BrokenAndWronglySizedFilesAreToldApart) {
    const QString good = dir.filePath("good.png");
    ASSERT_TRUE(writePng(good, kSize, PNG_COLOR_TYPE_RGB, 8, false));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    auto write = [&](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    };
    struct Row {
        const char* name;
        QString path;
        QSize expected;
        Outcome outcome;
        QSize size;
    };
    QByteArray corrupt = bytes;
    for (int i = 100; i < corrupt.size() - 20; i += 7)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    const Row rows[] = {
        {"missing", dir.filePath("none.png"), kSize, Outcome::Unreadable, {}},
        {"empty", write("empty.png", {}), kSize, Outcome::Unreadable, {}},
        {"text", write("text.png", "not a picture at all"), kSize, Outcome::Unreadable, {}},
        {"cut short", write("short.png", bytes.left(bytes.size() / 2)), kSize, Outcome::Unreadable,
         kSize},
        {"corrupt", write("corrupt.png", corrupt), kSize, Outcome::Unreadable, kSize},
        {"narrower screen", good, QSize(96, 61), Outcome::WrongSize, kSize},
        {"taller screen", good, QSize(97, 62), Outcome::WrongSize, kSize},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Raster got(row.expected.width(), row.expected.height());
        const ScreenPictureRead read =
            readScreenPicture(row.path, row.expected, QPoint(0, 0), 0, 0, got);
        EXPECT_EQ(read.outcome, row.outcome);
        if (row.outcome == Outcome::WrongSize) {
            EXPECT_EQ(read.size, row.size);
        }
    }
}

}  // namespace
}  // namespace platform
