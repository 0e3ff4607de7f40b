#include "codecs/picture_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/error_texts.h"

namespace codecs {

namespace {

imaging::Error notWritten(const QString& path, const QString& cause) {
    QString text = QString::fromUtf8(imaging::texts::kFileNotWritten) + QLatin1Char('\n') +
                   QDir::toNativeSeparators(path);
    if (!cause.isEmpty()) text += QLatin1Char('\n') + cause;
    return imaging::Error(text.toStdString());
}

// Replacing a file frees its blocks, which the file system does when the last
// name and the last open handle of it are gone: inside the rename, or later when a
// handle held over the rename is closed. A handle taken here is closed on a thread
// of its own, so the save does not wait for the older file's blocks (bench/save_bench
// measures a save over an older file).
class OlderFile {
  public:
    // Only a regular file is opened: opening a device or a pipe may do something.
    explicit OlderFile(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        fd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) release();
    }
    ~OlderFile() {
        if (fd_ < 0) return;
        try {
            std::thread([fd = fd_] { ::close(fd); }).detach();
        } catch (const std::system_error&) {
            release();  // no thread to be had: closed here
        }
    }
    OlderFile(const OlderFile&) = delete;
    OlderFile& operator=(const OlderFile&) = delete;

  private:
    void release() {
        ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

void writeFile(imaging::RasterView picture, const QString& path,
               void (*encode)(imaging::RasterView, QIODevice&)) {
    // Until commit() the bytes go to a temporary file in the same folder; leaving
    // this function any other way removes it and leaves the target as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw notWritten(path, file.errorString());
    try {
        encode(picture, file);
    } catch (const imaging::Error& e) {
        throw notWritten(path, QString::fromUtf8(e.what()));
    }
    // commit() would overlook a failure of the last buffered bytes (and replace the
    // target with a short file): they are written out and checked first.
    if (!file.flush()) throw notWritten(path, file.errorString());
    const OlderFile older(path);
    if (!file.commit()) throw notWritten(path, file.errorString());
}

}  // namespace

QString lowerExtension(const QString& path) {
    const QString name = QFileInfo(QDir::fromNativeSeparators(path)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

PictureKind pictureKind(const QString& path) {
    const QString ext = lowerExtension(path);
    if (ext == QLatin1String(".bmp")) return PictureKind::Bmp;
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return PictureKind::Jpeg;
    if (ext == QLatin1String(".png")) return PictureKind::Png;
    return PictureKind::None;
}

QString folderOf(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath());
}

void writeBmpFile(imaging::RasterView picture, const QString& path) {
    writeFile(picture, path, encodeBmp);
}

void writeJpegFile(imaging::RasterView picture, const QString& path) {
    writeFile(picture, path, encodeJpeg);
}

void writePngFile(imaging::RasterView picture, const QString& path) {
    writeFile(picture, path, encodePng);
}

}  // namespace codecs
