// The selection to the clipboard and, through the save dialog, to a file whose
// extension picks the format; a name with no ending of ours is asked for again.
#include <QDir>

#include "capture/tform14.h"
#include "codecs/picture_files.h"
#include "imaging/error_texts.h"
#include "imaging/region_copy.h"
#include "platform/platform.h"

namespace capture {

void TForm14::HCOPY() {
    // The selection, read in place from the frozen picture, which nothing changes
    // while this runs; only a selection that reaches beyond it is copied (black
    // there). A copy is released when this function ends, whichever way.
    imaging::Raster copy;
    const imaging::RasterView NBMP = imaging::regionOf(Image1->picture(), R, copy);
    // Emptied for every release; an empty selection leaves it empty.
    platform_.clearClipboard();
    if (!NBMP.empty()) platform_.setClipboardPicture(NBMP);
    minimise();
    if (NBMP.empty()) return;
    saveSelection(NBMP);
}

void TForm14::saveSelection(imaging::RasterView picture) {
    TSavePictureDialog& d = SavePictureDialog1;
    platform::SaveDialogSettings settings;
    settings.filter = d.Filter;
    settings.filterIndex = d.FilterIndex;
    settings.defaultExt = d.DefaultExt;
    settings.initialDir = d.InitialDir;
    settings.fileName = d.FileName;
    for (;;) {
        const std::optional<platform::SaveDialogChoice> choice = platform_.runSaveDialog(settings);
        if (!choice) return;

        const QString F = choice->fileName;
        d.FileName = F;
        d.FilterIndex = choice->filterIndex;
        // Whatever the extension, the next dialog opens where this name was chosen.
        d.InitialDir = codecs::folderOf(F);
        switch (codecs::pictureKind(F)) {
            case codecs::PictureKind::Bmp:
                codecs::writeBmpFile(picture, F);
                return;
            case codecs::PictureKind::Jpeg:
                codecs::writeJpegFile(picture, F);
                return;
            case codecs::PictureKind::Png:
                codecs::writePngFile(picture, F);
                return;
            case codecs::PictureKind::None:
                break;
        }
        // No type of ours has this ending: the person hears which ones do, and gets
        // the dialog again with the same name to correct it (or to cancel).
        platform_.reportError(QString::fromUtf8(imaging::texts::kUnknownPictureType) +
                              QLatin1Char('\n') + QDir::toNativeSeparators(F));
        settings.fileName = F;
        settings.filterIndex = d.FilterIndex;
        settings.initialDir = d.InitialDir;
    }
}

}  // namespace capture
