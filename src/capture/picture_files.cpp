#include "capture/picture_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "imaging/error_texts.h"

namespace capture {

namespace {

imaging::Error notWritten(const QString& path, const QString& cause) {
    QString text = QString::fromUtf8(imaging::texts::kFileNotWritten) + QLatin1Char('\n') +
                   QDir::toNativeSeparators(path);
    if (!cause.isEmpty()) text += QLatin1Char('\n') + cause;
    return imaging::Error(text.toStdString());
}

void writeFile(const imaging::Raster& picture, const QString& path,
               void (*encode)(const imaging::Raster&, QIODevice&)) {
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
    if (!file.flush() || !file.commit()) throw notWritten(path, file.errorString());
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
    return PictureKind::None;
}

QString folderOf(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath());
}

void writeBmpFile(const imaging::Raster& picture, const QString& path) {
    writeFile(picture, path, encodeBmp);
}

void writeJpegFile(const imaging::Raster& picture, const QString& path) {
    writeFile(picture, path, encodeJpeg);
}

}  // namespace capture
