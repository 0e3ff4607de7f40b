// The picture files: the extension rule, BMP, JPEG and PNG decoded back, and failed
// writes that must leave an older file of the same name as it was and no
// temporary file beside it. The tests run as root, whom permissions do not stop,
// so every failure here is one that holds for root too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "codecs/picture_files.h"
#include "imaging/error_texts.h"
#include "imaging/region_copy.h"
#include "support/jpeg_check.h"
#include "support/raster_assertions.h"

#include <jpeglib.h>

namespace {

using codecs::PictureKind;

imaging::Raster pattern(int w, int h) {
    imaging::Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y,
                       {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13),
                        static_cast<std::uint8_t>(x ^ (y * 3))});
    return r;
}

// Random bytes, which no format packs much below their own size.
imaging::Raster noisy(int w, int h) {
    imaging::Raster r(w, h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y,
                       {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                        static_cast<std::uint8_t>(rng())});
    return r;
}

// Smooth, as a screen mostly is: JPEG's colour subsampling keeps it close.
imaging::Raster gradient(int w, int h) {
    imaging::Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y,
                       {static_cast<std::uint8_t>(x * 255 / (w - 1)),
                        static_cast<std::uint8_t>(y * 255 / (h - 1)),
                        static_cast<std::uint8_t>(128 + (x - y) / 4)});
    return r;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::uint32_t le(const QByteArray& b, int at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

TEST(PictureKind, LowerCasedExtensionOfTheLastComponentDecides) {
    const struct {
        const char* path;
        const char* extension;
        PictureKind kind;
    } cases[] = {
        {"/home/u/shot.jpg", ".jpg", PictureKind::Jpeg},
        {"/home/u/shot.JPG", ".jpg", PictureKind::Jpeg},
        {"/home/u/shot.Jpeg", ".jpeg", PictureKind::Jpeg},
        {"/home/u/shot.BMP", ".bmp", PictureKind::Bmp},
        {"/home/u/shot.tar.bmp", ".bmp", PictureKind::Bmp},
        {"/home/u/shot.png", ".png", PictureKind::Png},
        {"/home/u/shot.PnG", ".png", PictureKind::Png},
        {"/home/u/shot.gif", ".gif", PictureKind::None},
        {"/home/u/notes.txt", ".txt", PictureKind::None},
        {"/home/u/shot", "", PictureKind::None},
        {"/home/u/old.jpg/shot", "", PictureKind::None},  // a dot in a folder only
        {"/home/u/shot.png.jpg", ".jpg", PictureKind::Jpeg},
        {"/home/u/shot.pngx", ".pngx", PictureKind::None},
        {"/home/u/.jpg", ".jpg", PictureKind::Jpeg},
        {"/home/u/shot.", ".", PictureKind::None},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(codecs::lowerExtension(path), QString::fromUtf8(c.extension)) << c.path;
        EXPECT_EQ(codecs::pictureKind(path), c.kind) << c.path;
    }
}

TEST(PictureKind, FolderOfTheChosenFileHasNoTrailingSeparator) {
    EXPECT_EQ(codecs::folderOf(QStringLiteral("/tmp/a/b/shot.jpg")), QStringLiteral("/tmp/a/b"));
    EXPECT_EQ(codecs::folderOf(QStringLiteral("/shot.jpg")), QStringLiteral("/"));
}

TEST(BmpFile, DecodesBackPixelForPixelWithPaddedBottomUpRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Widths whose rows need 3, 2, 1 and 0 bytes of padding.
    for (int w : {1, 2, 3, 4, 5, 64}) {
        const imaging::Raster picture = pattern(w, 7);
        const QString path = dir.filePath(QStringLiteral("p%1.bmp").arg(w));
        codecs::writeBmpFile(picture, path);

        const QByteArray b = readAll(path);
        const int stride = (w * 3 + 3) / 4 * 4;
        ASSERT_EQ(b.size(), 54 + stride * 7) << w;
        EXPECT_EQ(b.left(2), QByteArray("BM"));
        EXPECT_EQ(le(b, 2, 4), static_cast<std::uint32_t>(b.size()));
        EXPECT_EQ(le(b, 10, 4), 54u);
        EXPECT_EQ(le(b, 14, 4), 40u);
        EXPECT_EQ(le(b, 18, 4), static_cast<std::uint32_t>(w));
        EXPECT_EQ(le(b, 22, 4), 7u);  // positive: bottom-up
        EXPECT_EQ(le(b, 28, 2), 24u);
        EXPECT_EQ(le(b, 30, 4), 0u);  // uncompressed
        // The first row in the file is the picture's last, its padding zero.
        for (int x = 0; x < w; ++x) {
            const imaging::TRGBStr p = picture.pixel(x, 6);
            EXPECT_EQ(static_cast<std::uint8_t>(b[54 + 3 * x]), p.B);
            EXPECT_EQ(static_cast<std::uint8_t>(b[54 + 3 * x + 2]), p.R);
        }
        for (int i = w * 3; i < stride; ++i) EXPECT_EQ(b[54 + i], 0) << w;

        // Another reader agrees on every pixel.
        const QImage read(path);
        ASSERT_FALSE(read.isNull()) << w;
        ASSERT_EQ(read.size(), QSize(w, 7));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < w; ++x) {
                const imaging::TRGBStr p = picture.pixel(x, y);
                ASSERT_EQ(read.pixel(x, y), qRgb(p.R, p.G, p.B)) << w << ": " << x << "," << y;
            }

        // The same pixels seen inside a wider picture, whose rows go on past them
        // with other pixels: the file holds only the view's, padded with zeros.
        imaging::Raster wide(w + 6, 9);
        wide.fill({0xAB, 0xCD, 0xEF});
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < w; ++x) wide.setPixel(x + 3, y + 1, picture.pixel(x, y));
        const QString viewed = dir.filePath(QStringLiteral("v%1.bmp").arg(w));
        codecs::writeBmpFile(imaging::RasterView(wide.scanLine(1) + 9, wide.stride(), w, 7),
                             viewed);
        EXPECT_EQ(readAll(viewed), b) << w;
    }
}

struct JpegFacts {
    bool baseline = false;
    bool progressive = false;
    int components = 0;
    int quantTables = 0;
    bool allQuantOne = true;
};

// Reads the markers up to the start of the scan.
JpegFacts jpegFacts(const QByteArray& b) {
    JpegFacts f;
    auto byte = [&](int i) { return static_cast<std::uint8_t>(b[i]); };
    int i = 2;
    while (i + 4 <= b.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        const int body = i + 4;
        if (marker == 0xC0) f.baseline = true;
        if (marker == 0xC2) f.progressive = true;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) f.components = byte(body + 5);
        if (marker == 0xDB) {
            for (int t = body; t < i + 2 + length; t += 65) {
                ++f.quantTables;
                if ((byte(t) >> 4) != 0) f.allQuantOne = false;  // 16-bit values
                for (int k = 1; k <= 64; ++k)
                    if (byte(t + k) != 1) f.allQuantOne = false;
            }
        }
        if (marker == 0xDA) break;
        i += 2 + length;
    }
    return f;
}

imaging::Raster decodeJpeg(const QByteArray& data, int* components) {
    const testing_support::DecodedJpeg d = testing_support::decodeJpeg(data, JCS_RGB, true);
    *components = d.components;
    imaging::Raster out(d.width, d.height);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const unsigned char* rgb = d.at(x, y);
            out.setPixel(x, y, {rgb[2], rgb[1], rgb[0]});
        }
    return out;
}

TEST(JpegFile, BaselineColourQualityHundredCloseToTheSource) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const imaging::Raster picture = gradient(203, 117);  // not a multiple of the blocks
    const QString path = dir.filePath(QStringLiteral("g.jpg"));
    codecs::writeJpegFile(picture, path);

    const QByteArray b = readAll(path);
    ASSERT_GT(b.size(), 4);
    EXPECT_EQ(static_cast<std::uint8_t>(b[0]), 0xFF);
    EXPECT_EQ(static_cast<std::uint8_t>(b[1]), 0xD8);
    const JpegFacts f = jpegFacts(b);
    EXPECT_TRUE(f.baseline);
    EXPECT_FALSE(f.progressive);
    EXPECT_EQ(f.components, 3);
    EXPECT_EQ(f.quantTables, 2);  // luminance and chrominance
    EXPECT_TRUE(f.allQuantOne) << "not quality 100";

    int components = 0;
    const imaging::Raster back = decodeJpeg(b, &components);
    EXPECT_EQ(components, 3);
    ASSERT_EQ(back.width(), picture.width());
    ASSERT_EQ(back.height(), picture.height());
    // Channels in the right order (blue stays blue), and every value close.
    int worst = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const imaging::TRGBStr a = picture.pixel(x, y), c = back.pixel(x, y);
            worst =
                std::max({worst, std::abs(a.B - c.B), std::abs(a.G - c.G), std::abs(a.R - c.R)});
        }
    EXPECT_LE(worst, 6);
}

// Every pixel of a PNG file read back by Qt's reader (not ours) as a raster.
imaging::Raster readBack(const QString& path) {
    const QImage read = QImage(path).convertToFormat(QImage::Format_RGB32);
    imaging::Raster out(read.width(), read.height());
    for (int y = 0; y < read.height(); ++y)
        for (int x = 0; x < read.width(); ++x) {
            const QRgb c = read.pixel(x, y);
            out.setPixel(x, y,
                         {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                          static_cast<std::uint8_t>(qRed(c))});
        }
    return out;
}

std::uint32_t be(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

TEST(PngFile, LosslessRgbDecodesBackPixelForPixel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const imaging::Raster source = pattern(211, 97);
    const struct {
        imaging::TRect r;  // the region of `source` saved
    } cases[] = {
        {{0, 0, 1, 1}},         // one pixel
        {{3, 2, 4, 9}},         // one column
        {{5, 7, 10, 8}},        // one row, odd width
        {{0, 0, 211, 97}},      // the whole picture, odd width, rows padded in memory
        {{17, 11, 81, 60}},     // a view inside: its rows go on with other pixels
        {{190, 80, 233, 120}},  // past the right and bottom edges: black there
        {{-9, -4, 12, 30}},     // past the left and top edges
    };
    for (const auto& c : cases) {
        imaging::Raster copy;
        const imaging::RasterView view = imaging::regionOf(source, c.r, copy);
        const QString path = dir.filePath(QStringLiteral("r%1_%2.png").arg(c.r.Left).arg(c.r.Top));
        codecs::writePngFile(view, path);

        const QByteArray b = readAll(path);
        ASSERT_GT(b.size(), 33) << c.r.Left;
        EXPECT_EQ(b.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(b.mid(12, 4), QByteArray("IHDR"));
        EXPECT_EQ(be(b, 16), static_cast<std::uint32_t>(c.r.Right - c.r.Left));
        EXPECT_EQ(be(b, 20), static_cast<std::uint32_t>(c.r.Bottom - c.r.Top));
        EXPECT_EQ(b[24], 8);  // bits per channel
        EXPECT_EQ(b[25], 2);  // RGB, no palette, no alpha
        EXPECT_EQ(b[28], 0);  // not interlaced
        EXPECT_TRUE(b.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));

        const imaging::Raster want = imaging::copyRegion(source, c.r);
        EXPECT_TRUE(testing_support::samePixels(readBack(path), want))
            << c.r.Left << "," << c.r.Top;
    }
}

TEST(PngFile, AFlatScreenIsFarSmallerThanItsPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    imaging::Raster flat(640, 480);
    flat.fill({240, 240, 240});
    const QString path = dir.filePath(QStringLiteral("flat.png"));
    codecs::writePngFile(flat, path);
    EXPECT_LT(QFileInfo(path).size(), 640 * 480 * 3 / 100) << "not compressed";
    EXPECT_TRUE(testing_support::samePixels(readBack(path), flat));
}

// ---- Failures --------------------------------------------------------------

using Writer = void (*)(imaging::RasterView, const QString&);
const struct {
    const char* name;
    Writer write;
} kWriters[] = {
    {"bmp", codecs::writeBmpFile}, {"jpg", codecs::writeJpegFile}, {"png", codecs::writePngFile}};

// One name for each writer: prefix.bmp, prefix.jpg, ... in the order of kWriters
// (which is also the order of a folder's listing by name).
QStringList namesFor(const char* prefix) {
    QStringList names;
    for (const auto& w : kWriters) names << QString::fromUtf8(prefix) + QLatin1Char('.') + w.name;
    return names;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Runs the write, which must fail, and checks the report's text.
void expectReportedFailure(Writer write, const imaging::Raster& picture, const QString& path) {
    try {
        write(picture, path);
        ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const imaging::Error& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(imaging::texts::kFileNotWritten)))
            << e.what();
        EXPECT_TRUE(text.contains(path)) << e.what();
    }
}

TEST(PictureFileFailure, FolderPathThroughARegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const auto& w : kWriters) {
        const QString path = dir.filePath(QStringLiteral("plain/shot.") + w.name);
        expectReportedFailure(w.write, pattern(8, 8), path);
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("plain")});
    EXPECT_EQ(QFileInfo(plain.fileName()).size(), 0);
}

TEST(PictureFileFailure, ANameHeldByAFolderIsNotReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& w : kWriters) {
        const QString name = QStringLiteral("taken.") + w.name;
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        QFile inside(dir.filePath(name + QStringLiteral("/keep")));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("kept");
        inside.close();
        expectReportedFailure(w.write, pattern(8, 8), dir.filePath(name));
        EXPECT_EQ(readAll(inside.fileName()), QByteArray("kept"));
    }
    EXPECT_EQ(entries(dir.path()), namesFor("taken"));
}

// The process may write files of at most `bytes` while it lives; a longer write
// fails at the file layer with EFBIG, for root as for anyone.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    sighandler_t old_;
    bool ok_ = false;
};

TEST(PictureFileFailure, WriteFailingMidwayLeavesTheOlderFileAndNoTemporary) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray older("an older picture of the same name");
    for (const auto& w : kWriters) {
        const QString path = dir.filePath(QStringLiteral("shot.") + w.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
        f.close();
        {
            // A noisy 400 x 300 picture is far above 16 KiB in every format.
            const imaging::Raster picture = noisy(400, 300);
            FileSizeLimit limit(16 * 1024);
            ASSERT_TRUE(limit.ok());
            expectReportedFailure(w.write, picture, path);
        }
        EXPECT_EQ(readAll(path), older) << w.name;
    }
    EXPECT_EQ(entries(dir.path()), namesFor("shot"));
}

// A small tmpfs mounted over a folder for one test (root only), unmounted after.
struct SmallFileSystem {
    QByteArray at;
    bool mounted;
    SmallFileSystem(const QByteArray& folder, const char* options)
        : at(folder), mounted(mount("tmpfs", folder.constData(), "tmpfs", 0, options) == 0) {}
    ~SmallFileSystem() {
        if (mounted) umount(at.constData());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
};

TEST(PictureFileFailure, FullFileSystem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.path().toLocal8Bit();
    const SmallFileSystem small(path, "size=64k");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system here";

    const QByteArray older("older");
    for (const auto& w : kWriters) {
        const QString target = dir.filePath(QStringLiteral("shot.") + w.name);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
        f.close();
    }
    // Fill what is left.
    QFile filler(dir.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    const qint64 fillerSize = QFileInfo(filler.fileName()).size();

    // The small picture fits the file layer's buffer, so its failure shows only
    // when the file is closed.
    for (const auto& w : kWriters) {
        const QString target = dir.filePath(QStringLiteral("shot.") + w.name);
        for (int side : {30, 200}) {
            expectReportedFailure(w.write, pattern(side, side), target);
            EXPECT_EQ(readAll(target), older) << w.name << " " << side;
        }
    }
    EXPECT_EQ(entries(dir.path()), QStringList{"filler"} + namesFor("shot"));
    EXPECT_EQ(QFileInfo(filler.fileName()).size(), fillerSize);
}

TEST(PictureFileFailure, ReadOnlyFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.path().toLocal8Bit();
    const SmallFileSystem small(path, "size=1m");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system here";
    const QByteArray older("older");
    for (const auto& w : kWriters) {
        QFile f(dir.filePath(QStringLiteral("shot.") + w.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
    }
    // Read-only for everyone, root included.
    ASSERT_EQ(mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    for (const auto& w : kWriters) {
        const QString existing = dir.filePath(QStringLiteral("shot.") + w.name);
        expectReportedFailure(w.write, pattern(20, 20), existing);
        expectReportedFailure(w.write, pattern(20, 20),
                              dir.filePath(QStringLiteral("new.") + w.name));
        EXPECT_EQ(readAll(existing), older) << w.name;
    }
    EXPECT_EQ(entries(dir.path()), namesFor("shot"));
}

TEST(PictureFileFailure, ASuccessfulSaveReplacesTheOlderFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& w : kWriters) {
        const QString path = dir.filePath(QStringLiteral("shot.") + w.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1 << 20, 'z'));  // longer than the new picture
        f.close();
        w.write(pattern(16, 16), path);
        const QByteArray b = readAll(path);
        EXPECT_LT(b.size(), 1 << 16) << w.name;
        EXPECT_FALSE(b.contains("zzzz")) << w.name;
    }
    EXPECT_EQ(entries(dir.path()), namesFor("shot"));
}

}  // namespace
