// The real save dialog (Qt's widget dialog), driven by keystrokes as a user would.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/qt_save_dialog.h"
#include "support/modal.h"

namespace {

using platform::QtSaveDialog;
using platform::SaveDialogSettings;

// Labels and patterns alternate between the bars, which makes four types. filterIndex counts them
// from 1, so JPEG is 1 and the last one is 4.
const char* const kFilter = "JPEG|*.jpg;*.jpeg|BMP|*.bmp|PNG|*.png|全て(*.*)|*.*";

SaveDialogSettings settings(const QString& folder, int filterIndex = 1,
                            const QString& fileName = QString()) {
    SaveDialogSettings s;
    s.filter = QString::fromUtf8(kFilter);
    s.filterIndex = filterIndex;
    s.defaultExt = QStringLiteral("jpg");
    s.initialDir = folder;
    s.fileName = fileName;
    return s;
}

QLineEdit* nameField(QFileDialog& d) {
    // The field is found by the object name it has inside Qt's widget dialog. A native dialog has
    // no such child, and the result would be null.
    return d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}
QComboBox* typeBox(QFileDialog& d) {
    return d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

void typeNameAndReturn(QFileDialog& d, const QString& name) {
    QLineEdit* field = nameField(d);
    ASSERT_NE(field, nullptr);
    // The dialog may already offer a name; selecting it makes the typed text replace it instead of
    // adding to it.
    field->selectAll();
    QTest::keyClicks(field, name);
    QTest::keyClick(field, Qt::Key_Return);
}

// Runs the dialog with `inside` driving it; a dialog left open is cancelled.
std::optional<platform::SaveDialogChoice> runWith(QtSaveDialog& dialog, const SaveDialogSettings& s,
                                                  const std::function<void()>& inside) {
    QFileDialog& d = dialog.dialog();
    // run blocks until the dialog closes, so both the driver and the guard have to be in place
    // before it is called.
    testing_support::whenShown(&d, inside);
    QTimer guard;
    guard.setSingleShot(true);
    // The guard is local, so a dialog that closes in time destroys it before it fires. After 10
    // seconds it records a failure and rejects the dialog, so that run can return.
    QObject::connect(&guard, &QTimer::timeout, &d, [&d] {
        if (!d.isVisible()) return;
        ADD_FAILURE() << "the dialog stayed open";
        d.reject();
    });
    guard.start(10000);
    return dialog.run(s);
}

struct SaveDialog : ::testing::Test {
    // Runs once before the first test of the suite, because the labels checked below, such as the
    // Save button's, come from these translations.
    static void SetUpTestSuite() { ASSERT_TRUE(platform::installToolkitTranslations()); }
    QtSaveDialog dialog;
    QTemporaryDir dir;
};

TEST(SaveDialogFilters, FileTypesBecomeQtFiltersWithAllFilesAsStar) {
    // Semicolons between patterns become spaces, and "*.*" becomes "*", since Qt would match "*.*"
    // only against names with a dot. The last label keeps its own "(*.*)" in front of the added
    // pattern.
    EXPECT_EQ(platform::qtNameFilters(QString::fromUtf8(kFilter)),
              (QStringList{QStringLiteral("JPEG (*.jpg *.jpeg)"), QStringLiteral("BMP (*.bmp)"),
                           QStringLiteral("PNG (*.png)"), QString::fromUtf8("全て(*.*) (*)")}));
}

TEST_F(SaveDialog, JapaneseWithFourTypesAndANameWithoutExtensionGetsJpg) {
    ASSERT_TRUE(dir.isValid());
    QStringList types;
    QString saveText;
    QString folderShown;
    const auto choice = runWith(dialog, settings(dir.path()), [&] {
        QFileDialog& d = dialog.dialog();
        for (int i = 0; i < typeBox(d)->count(); ++i) types << typeBox(d)->itemText(i);
        // The box counts from 0 while filterIndex counts from 1, so filterIndex 1 shows as index 0
        // here.
        EXPECT_EQ(typeBox(d)->currentIndex(), 0);
        auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        // If the button is missing, saveText stays empty and the comparison after the run fails,
        // instead of a null pointer being followed.
        if (box && box->button(QDialogButtonBox::Save))
            saveText = box->button(QDialogButtonBox::Save)->text();
        folderShown = d.directory().absolutePath();
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_FALSE(d.testOption(QFileDialog::ReadOnly));
        EXPECT_TRUE(d.isSizeGripEnabled());
        EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
        typeNameAndReturn(d, QStringLiteral("shot"));
    });
    EXPECT_EQ(types, (QStringList{"JPEG", "BMP", "PNG", QString::fromUtf8("全て(*.*)")}));
    EXPECT_EQ(saveText, QString::fromUtf8("保存(&S)"));
    EXPECT_EQ(QDir(folderShown), QDir(dir.path()));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->fileName, dir.filePath(QStringLiteral("shot.jpg")));
    EXPECT_EQ(choice->filterIndex, 1);
}

TEST_F(SaveDialog, OffersTheLastNameAndTypeInTheGivenFolderAndReportsTheTypeChosen) {
    ASSERT_TRUE(dir.isValid());
    // The folder is really created, while "elsewhere" in the last file's path is not. Only the
    // name part of that path may be offered, and the folder shown must be the given one.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b")));
    const QString b = dir.filePath(QStringLiteral("b"));
    QString offered;
    QString folderShown;
    int typeShown = -1;
    const auto choice =
        runWith(dialog, settings(b, 2, dir.filePath(QStringLiteral("elsewhere/last.bmp"))), [&] {
            QFileDialog& d = dialog.dialog();
            offered = nameField(d)->text();
            folderShown = d.directory().absolutePath();
            typeShown = typeBox(d)->currentIndex();
            typeBox(d)->setCurrentIndex(3);  // 全て(*.*)
            // The name already has an extension, so it must come back unchanged, without the
            // default jpg behind it.
            typeNameAndReturn(d, QStringLiteral("next.jpeg"));
        });
    EXPECT_EQ(offered, QStringLiteral("last.bmp"));
    EXPECT_EQ(QDir(folderShown), QDir(b));
    EXPECT_EQ(typeShown, 1);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->fileName, QDir(b).filePath(QStringLiteral("next.jpeg")));
    // Index 3 in the box is reported as filterIndex 4.
    EXPECT_EQ(choice->filterIndex, 4);

    // The same dialog object runs a second time; rejecting it gives an empty optional, not the
    // earlier choice.
    const auto cancelled = runWith(dialog, settings(b), [&] { dialog.dialog().reject(); });
    EXPECT_FALSE(cancelled.has_value());
}

TEST_F(SaveDialog, ReplacingAnExistingFileAsksFirst) {
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("old.jpg"));
    QFile f(existing);
    // Opening for writing creates an empty file, which is enough to make the dialog ask.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    int asked = 0;
    // Answers the question: "No" the first time, "Yes" the second.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // While no question is up, the active modal widget may be the file dialog itself; the cast
        // then gives null and the tick does nothing. The timer keeps running because the question
        // comes twice.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        ++asked;
        box->button(asked == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
    });
    answer.start();
    const auto choice = runWith(dialog, settings(dir.path()), [&] {
        QFileDialog& d = dialog.dialog();
        typeNameAndReturn(d, QStringLiteral("old.jpg"));
        // Declined: the dialog is still open.
        QTimer::singleShot(50, &d, [&d] {
            EXPECT_TRUE(d.isVisible());
            typeNameAndReturn(d, QStringLiteral("old.jpg"));
        });
    });
    // Exactly two: one question for each Return, the first declined and the second accepted.
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->fileName, existing);
}

// A whole path typed that matches no file while it is typed hides the completion
// list; once the dialog has closed and the file is written, the folder's listing
// changes and the toolkit would show the list again, alone on the screen, where it
// takes the next click. It stays hidden, in that run and in the next.
TEST_F(SaveDialog, NoCompletionListShowsAfterTheDialogClosesAndTheFileAppears) {
    ASSERT_TRUE(dir.isValid());
    // Files saved before, as in a lesson's folder.
    for (const char* name : {"lesson1.jpg", "lesson2.jpg"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QCompleter* completer = nullptr;
    for (const QString& typed : {QStringLiteral("lesson3.jpg"), QStringLiteral("lesson4.jpg")}) {
        const auto choice = runWith(dialog, settings(dir.path()), [&] {
            QFileDialog& d = dialog.dialog();
            completer = nameField(d)->completer();
            QLineEdit* field = nameField(d);
            // Where typing the whole path leaves the field: it holds the path and the
            // list has looked for it and found nothing. (Made directly: keys typed
            // here would go through the list, which completes each folder name.)
            field->setText(dir.filePath(typed));
            completer->setCompletionPrefix(field->text());
            completer->complete();
            QTest::keyClick(field, Qt::Key_Return);
        });
        ASSERT_TRUE(choice.has_value());
        ASSERT_NE(completer, nullptr);
        QFile written(choice->fileName);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.close();
        // The dialog's folder listing follows the new file within a moment.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 2000 && !completer->popup()->isVisible()) QTest::qWait(20);
        EXPECT_FALSE(completer->popup()->isVisible())
            << "the completion list shows after " << typed.toStdString() << " was saved";
        completer->popup()->hide();  // the next run starts without it
    }
}

}  // namespace
