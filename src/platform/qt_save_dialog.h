// The picture save dialog on Qt: the toolkit's own widget dialog (the same on every
// platform, and driven by keystrokes in tests), one object for the whole run.
#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "platform/platform.h"

class QFileDialog;

namespace platform {

// The file types of a "description|patterns|..." filter as Qt name filters,
// "JPEG (*.jpg *.jpeg)". "*.*" becomes "*": under "*.*" Qt would rewrite a typed
// name's extension into ".*" when the type is changed.
QStringList qtNameFilters(const QString& filter);

class QtSaveDialog {
  public:
    QtSaveDialog();
    ~QtSaveDialog();

    // Opens the dialog with the settings: the folder, the offered name (its last
    // path component) and the selected type. A name typed without an extension gets
    // the default one whatever type is selected; replacing an existing file asks
    // first. The dialog is modal, stays above the program's top-most windows and
    // can be resized.
    std::optional<SaveDialogChoice> run(const SaveDialogSettings& settings);

    // The dialog object itself (made on first use), for tests that drive it.
    QFileDialog& dialog();

  private:
    std::unique_ptr<QFileDialog> dialog_;
};

// Installs Qt's own Japanese texts (the dialog's buttons, columns and questions).
// Call once after the application object exists. False when they are missing.
bool installToolkitTranslations();

}  // namespace platform
