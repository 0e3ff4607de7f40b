#include "platform/qt_save_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTranslator>
#include <QWindow>
#include <vector>

namespace platform {

namespace {

struct FileType {
    QString description;
    QString qtFilter;
};

std::vector<FileType> fileTypes(const QString& filter) {
    std::vector<FileType> types;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        types.push_back({parts[i], parts[i] + QStringLiteral(" (") +
                                       patterns.join(QLatin1Char(' ')) + QLatin1Char(')')});
    }
    return types;
}

}  // namespace

QStringList qtNameFilters(const QString& filter) {
    QStringList out;
    for (const FileType& t : fileTypes(filter)) out << t.qtFilter;
    return out;
}

QtSaveDialog::QtSaveDialog() = default;
QtSaveDialog::~QtSaveDialog() = default;

QFileDialog& QtSaveDialog::dialog() {
    if (!dialog_) {
        // No parent: the dialog outlives any one window. It is a dialog of the
        // application and stays on top, so the full-screen top-most windows beneath
        // it never cover it.
        dialog_ = std::make_unique<QFileDialog>(nullptr);
        dialog_->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog_->setOption(QFileDialog::HideNameFilterDetails, true);
        dialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
        dialog_->setOption(QFileDialog::ReadOnly, false);
        dialog_->setAcceptMode(QFileDialog::AcceptSave);
        dialog_->setFileMode(QFileDialog::AnyFile);
        dialog_->setSizeGripEnabled(true);
    }
    return *dialog_;
}

std::optional<SaveDialogChoice> QtSaveDialog::run(const SaveDialogSettings& settings) {
    QFileDialog& d = dialog();
    const std::vector<FileType> types = fileTypes(settings.filter);
    QStringList filters;
    for (const FileType& t : types) filters << t.qtFilter;
    if (d.nameFilters() != filters) d.setNameFilters(filters);
    if (settings.filterIndex >= 1 && settings.filterIndex <= static_cast<int>(types.size()))
        d.selectNameFilter(types[static_cast<std::size_t>(settings.filterIndex - 1)].qtFilter);
    d.setDefaultSuffix(settings.defaultExt);
    if (!settings.initialDir.isEmpty()) d.setDirectory(settings.initialDir);
    // Only the name: a full path would move the dialog to that file's folder.
    d.selectFile(QFileInfo(settings.fileName).fileName());

    // Above whichever of our windows is modal now, also for a window manager that
    // keeps a dialog with us only when it knows whose it is.
    d.winId();
    if (QWidget* owner = QApplication::activeModalWidget(); owner && owner != &d)
        d.windowHandle()->setTransientParent(owner->window()->windowHandle());

    const int result = d.exec();
    // The name field's completion list must not come back once the dialog has gone. The
    // toolkit shows it again when the folder's listing changes (the file just saved
    // appears) if the name typed matched nothing, and a list left alone on the screen
    // takes the next click. An empty prefix lies in no folder, so it looks for nothing.
    if (auto* field = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        field != nullptr && field->completer() != nullptr) {
        field->completer()->popup()->hide();
        field->completer()->setCompletionPrefix(QString());
    }
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = d.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;

    SaveDialogChoice choice;
    choice.fileName = QDir::toNativeSeparators(chosen.front());
    choice.filterIndex = settings.filterIndex;
    // With the patterns hidden the dialog may name the type by its description only.
    const QString selected = d.selectedNameFilter();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (selected == types[i].qtFilter || selected == types[i].description) {
            choice.filterIndex = static_cast<int>(i) + 1;
            break;
        }
    }
    return choice;
}

bool installToolkitTranslations() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace platform
