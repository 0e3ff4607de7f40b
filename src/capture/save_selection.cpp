// The selection to the clipboard and, through the save dialog, to a file whose
// extension picks the format.
#include <QDir>
#include <new>

#include "capture/picture_files.h"
#include "capture/region_copy.h"
#include "capture/tform14.h"
#include "imaging/error_texts.h"
#include "platform/platform.h"

namespace capture {

void TForm14::HCOPY() {
    // The selection, read in place from the frozen picture, which nothing changes
    // while this runs; only a selection that reaches beyond it is copied (black
    // there). A copy is released when this function ends, whichever way.
    imaging::Raster copy;
    const imaging::RasterView NBMP = regionOf(Image1->picture(), R, copy);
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
    const std::optional<platform::SaveDialogChoice> choice = platform_.runSaveDialog(settings);
    if (!choice) return;

    const QString F = choice->fileName;
    d.FileName = F;
    d.FilterIndex = choice->filterIndex;
    // Whatever the extension, the next dialog opens where this name was chosen.
    d.InitialDir = folderOf(F);
    switch (pictureKind(F)) {
        case PictureKind::Bmp:
            writeBmpFile(picture, F);
            break;
        case PictureKind::Jpeg:
            writeJpegFile(picture, F);
            break;
        case PictureKind::None:
            break;
    }
}

void TForm14::reportFailure() {
    QString text;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        text = QString::fromUtf8(imaging::texts::kOutOfMemory);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QString::fromUtf8(imaging::texts::kUnknownError);
    }
    platform_.reportError(text);
}

}  // namespace capture
