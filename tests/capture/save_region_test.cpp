// The save-region window on the test double: selection by real mouse events, the
// size indicator, the clipboard, the scripted save dialog and the files written.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "capture/capture_rect.h"
#include "capture/tform14.h"
#include "imaging/error_texts.h"
#include "imaging/region_copy.h"
#include "support/fake_platform.h"
#include "support/jpeg_check.h"
#include "support/modal.h"
#include "support/raster_assertions.h"

namespace {

using capture::TForm14;
using imaging::TRect;
using testing_support::FakePlatform;
using testing_support::samePixels;

// The region r of the fake screen, as the copy must give it.
imaging::Raster screenPart(const FakePlatform& fake, TRect r) {
    // Right and Bottom are exclusive, so {10, 10, 110, 60} gives 100 x 50 pixels. The loop reads
    // the screen without clipping; for a region reaching past the 320 x 200 screen the tests
    // compare with imaging::copyRegion instead.
    imaging::Raster out(r.Right - r.Left, r.Bottom - r.Top);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, fake.screen.pixel(r.Left + x, r.Top + y));
    return out;
}

// The first n bytes, or fewer if the file is shorter. A file that cannot be opened gives an empty
// array, so a missing file shows up as a failed comparison with the expected signature.
QByteArray fileStart(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Googletest builds a new fixture for each test, so the log, the queued answers and the form start
// afresh. Within one test, repeated calls of show() reuse the same form, and what it remembers
// between showings (the drag anchor, the last folder) can be checked. `fake` must stay declared
// before `form`, which is constructed from it.
struct SaveRegion : ::testing::Test {
    FakePlatform fake{320, 200};
    TForm14 form{fake, nullptr};
    // The picture as it was captured, before a selection band is drawn into it. Tests compare
    // Image1's picture with this copy to tell whether a band is present or has been fully removed.
    imaging::Raster grabbed;

    SaveRegion() { freeze(); }

    // Fills Image1 from the whole fake screen without going through a showing, and takes `grabbed`
    // last so that it matches what the form holds. The capture leaves the one "grab" entry that
    // the right-press test expects in the log.
    void freeze() {
        capture::CaptureRect(fake, capture::wholeScreen(fake), form.Image1->picture());
        form.Image1->pictureChanged();
        grabbed = form.Image1->picture();
    }

    // One modal showing, driven by `inside` once the window is up. A showing that
    // does not end by itself fails the test and is ended.
    int show(const std::function<void()>& inside) {
        // Has to be arranged before ShowModal, which returns only when the showing has ended.
        testing_support::whenShown(&form, inside);
        // Local to this call, so it is destroyed when the showing ends and cannot fire into the
        // next one. ADD_FAILURE does not return from the handler, so done(0) still runs and the
        // test goes on instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &form, [this] {
            if (!form.running()) return;
            ADD_FAILURE() << "the window did not close";
            form.done(0);
        });
        guard.start(5000);
        return form.ShowModal();
    }

    // The events go to Image1, so points are in its own coordinates, which the tests use directly
    // as picture coordinates.
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(form.Image1, b, Qt::NoModifier, p);
    }
    void move(QPoint p) { QTest::mouseMove(form.Image1, p); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(form.Image1, b, Qt::NoModifier, p);
    }
    // Passes through the midpoint, so the band is drawn once and then has to be replaced before
    // the release: {10, 10} to {60, 40} moves over {35, 25} first. The release comes at the same
    // point as the last move.
    void drag(QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton) {
        press(from, b);
        move((from + to) / 2);
        move(to);
        release(to, b);
    }

    // Queues one answer for a later dialog; answers are used in the order they were queued.
    // filterIndex counts from 1 in the order of the dialog's filter: JPEG, BMP, PNG, all files.
    void answer(const QString& path, int filterIndex = 1) {
        fake.dialogAnswers.push_back(platform::SaveDialogChoice{path, filterIndex});
    }
};

// Both divisions drop the remainder: 1935 / 16 and 1088 / 9 are both 120, so the size is blue
// although it is not exactly 16:9. Likewise 15 x 8 gives 0 and 0. One row less than 1080 already
// drops the ninths to 119 and turns the colour red.
TEST(SizeIndicatorColour, BlueWhenWholeSixteenthsMatchWholeNinths) {
    const struct {
        int w, h;
        imaging::TColor colour;
    } cases[] = {
        {0, 0, imaging::clBlue},       {15, 8, imaging::clBlue},
        {16, 9, imaging::clBlue},      {1920, 1080, imaging::clBlue},
        {1935, 1088, imaging::clBlue}, {1920, 1079, imaging::clRed},  // 119 against 120
        {100, 100, imaging::clRed},                                   // 11 against 6
        {16, 8, imaging::clRed},                                      // 0 against 1
        {100, 50, imaging::clRed},                                    // 5 against 6
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture::sizeIndicatorColor(c.w, c.h), c.colour) << c.w << " x " << c.h;
}

TEST_F(SaveRegion, DragCopiesExactlyTheMarkedPixelsAndShowsTheSize) {
    fake.dialogAnswers.push_back(std::nullopt);  // cancelled: nothing written
    bool bandShown = false;
    const int result = show([&] {
        // Red before the first press, although sizeIndicatorColor(0, 0) is blue: the starting
        // colour is not the rule applied to an empty size.
        EXPECT_EQ(form.indicatorColor(), imaging::clRed);
        press({10, 10});
        move({60, 30});
        move({110, 60});
        // Panel2 shows the width, 110 - 10, and Panel3 the height, 60 - 10. The colour stays red
        // because 100 / 16 is 6 while 50 / 9 is 5.
        EXPECT_EQ(form.Panel2->text(), QStringLiteral("100"));
        EXPECT_EQ(form.Panel3->text(), QStringLiteral("50"));
        EXPECT_EQ(form.indicatorColor(), imaging::clRed);
        // The band is in the picture while dragging, on the frame only.
        const imaging::Raster& p = form.Image1->picture();
        // (10, 10) is the frame's corner and must differ from the capture; (11, 11), one pixel
        // further in, must not, so the frame is one pixel thick there. (50, 30) stands for the
        // inside.
        bandShown = !(p.pixel(10, 10) == grabbed.pixel(10, 10)) &&
                    p.pixel(11, 11) == grabbed.pixel(11, 11) &&
                    p.pixel(50, 30) == grabbed.pixel(50, 30);
        // Shrinks the running drag to 26 - 10 by 19 - 10, where both quotients are 1. The pointer
        // then goes back before the release, as the region copied is the one at the end of the
        // drag.
        move({26, 19});  // 16 x 9
        EXPECT_EQ(form.indicatorColor(), imaging::clBlue);
        move({110, 60});
        release({110, 60});
    });
    // Cancelling the file dialog does not change the result: the region is already on the
    // clipboard and the window closes with mrOk.
    EXPECT_EQ(result, TForm14::mrOk);
    EXPECT_TRUE(bandShown);
    EXPECT_TRUE(samePixels(fake.clipboard, screenPart(fake, {10, 10, 110, 60})));
    EXPECT_TRUE(samePixels(form.Image1->picture(), grabbed)) << "the band is gone";
    EXPECT_EQ(form.R, (TRect{}));
    EXPECT_FALSE(form.FDrag);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SaveRegion, EveryDragDirectionGivesTheSameRectangle) {
    const TRect want{30, 20, 130, 90};
    const QPoint corners[][2] = {
        {{30, 20}, {130, 90}}, {{130, 90}, {30, 20}}, {{130, 20}, {30, 90}}, {{30, 90}, {130, 20}}};
    for (const auto& c : corners) {
        // Without this, the copy left by the previous direction, which has the same pixels, would
        // satisfy the comparison below even if this drag copied nothing.
        fake.clipboard.clear();
        show([&] {
            press(c[0]);
            move(c[1]);
            // Already ordered during the move: Left < Right and Top < Bottom even when the pointer
            // went up or to the left.
            EXPECT_EQ(form.R, want);
            release(c[1]);
        });
        EXPECT_TRUE(samePixels(fake.clipboard, screenPart(fake, want)))
            << c[0].x() << "," << c[0].y();
    }
    EXPECT_EQ(fake.count("dialog"), 4);
}

TEST_F(SaveRegion, ClickWithoutMoveEmptiesTheClipboardAndAsksForNoFile) {
    // Something has to be on the clipboard first, or an empty clipboard afterwards would prove
    // nothing.
    fake.clipboard = imaging::Raster(4, 4);
    const int result = show([&] {
        press({50, 50});
        release({50, 50});
    });
    EXPECT_EQ(result, TForm14::mrOk);
    EXPECT_TRUE(fake.clipboard.empty());
    // Clearing and copying are logged under separate names, and count() matches the whole name:
    // one "clipboard:clear" does not count as a "clipboard".
    EXPECT_EQ(fake.count("clipboard:clear"), 1);
    EXPECT_EQ(fake.count("clipboard"), 0);
    EXPECT_EQ(fake.count("dialog"), 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SaveRegion, RightPressClosesAtOnceAndLeavesItsAnchorForTheNextShowing) {
    imaging::Raster before(3, 3);
    before.fill({1, 2, 3});
    fake.clipboard = before;
    const int result = show([&] {
        press({40, 30});
        move({90, 70});
        // Breaks off the left drag that began at {40, 30}. The right press first becomes the new
        // anchor, like other presses, and then closes the window, which is why DownPt and the
        // empty R below are at {90, 70}.
        press({90, 70}, Qt::RightButton);
        // Qt still delivers the release to the closed window: it runs nothing.
        release({90, 70}, Qt::RightButton);
    });
    EXPECT_EQ(result, TForm14::mrOk);
    EXPECT_TRUE(samePixels(fake.clipboard, before));
    // Only the freeze's grab: the clipboard untouched, no dialog.
    EXPECT_EQ(fake.log, std::vector<std::string>{"grab"});
    // Still set, because the release that would have ended the drag ran nothing in the closed
    // window.
    EXPECT_TRUE(form.FDrag);
    EXPECT_EQ(form.DownPt, (imaging::TPoint{90, 70}));
    EXPECT_EQ(form.R, (TRect{90, 70, 90, 70}));
    EXPECT_TRUE(samePixels(form.Image1->picture(), grabbed));

    // Next showing: a move before any press already drags from the old anchor.
    show([&] {
        move({150, 120});
        // Anchor {90, 70} to pointer {150, 120} gives 60 x 50, with no press in this showing.
        EXPECT_EQ(form.R, (TRect{90, 70, 150, 120}));
        EXPECT_EQ(form.Panel2->text(), QStringLiteral("60"));
        EXPECT_EQ(form.Panel3->text(), QStringLiteral("50"));
        EXPECT_FALSE(samePixels(form.Image1->picture(), grabbed)) << "a band is drawn";
        // A fresh press takes that band away.
        press({150, 120}, Qt::RightButton);
    });
    EXPECT_TRUE(samePixels(form.Image1->picture(), grabbed));
    EXPECT_TRUE(samePixels(fake.clipboard, before));
}

TEST_F(SaveRegion, MiddleButtonSelectsLikeTheLeft) {
    show([&] { drag({5, 6}, {25, 16}, Qt::MiddleButton); });
    EXPECT_TRUE(samePixels(fake.clipboard, screenPart(fake, {5, 6, 25, 16})));
}

TEST_F(SaveRegion, PressOnTheSizeIndicatorStartsNoSelection) {
    show([&] {
        QTest::mousePress(form.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(60, 12));
        QTest::mouseRelease(form.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(60, 12));
        EXPECT_FALSE(form.FDrag);
        EXPECT_TRUE(form.running());
        // Ends the showing; the indicator does not close the window, so without this the guard
        // would fail the test after five seconds.
        press({200, 150}, Qt::RightButton);
    });
    // A press and release taken as a click on the picture would have emptied the clipboard, so a
    // zero here shows that the indicator kept the events to itself.
    EXPECT_EQ(fake.count("clipboard:clear"), 0);
}

TEST_F(SaveRegion, TheWindowLeavesTheScreenWhileTheDialogAsks) {
    // Starts false and is set only from within the dialog, so the test also fails if no dialog is
    // opened.
    bool hiddenDuringDialog = false;
    fake.onSaveDialog = [&] { hiddenDuringDialog = !form.isVisible() && form.minimised(); };
    show([&] { drag({10, 10}, {20, 20}); });
    EXPECT_TRUE(hiddenDuringDialog);
}

TEST_F(SaveRegion, DialogOpensInTheProgramsFolderThenWhereTheLastNameWasChosen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));
    const QString first = dir.filePath(QStringLiteral("a/shot.png"));
    const QString second = dir.filePath(QStringLiteral("b/shot.bmp"));
    answer(first, 3);
    answer(second, 2);
    fake.dialogAnswers.push_back(std::nullopt);  // cancelled: nothing changes
    // Four showings for three answers. The first opens in the program's folder and chooses
    // a/shot.png; the second opens in a and chooses b/shot.bmp; the third opens in b and is
    // cancelled; the fourth shows that the cancel left folder, name and filter as they were.
    for (int i = 0; i < 4; ++i) show([&] { drag({10, 10}, {50, 40}); });

    ASSERT_EQ(fake.dialogRuns.size(), 4u);
    const platform::SaveDialogSettings& s0 = fake.dialogRuns[0];
    // Compared as QDir objects, so a different spelling of the same folder does not fail the test.
    EXPECT_EQ(QDir(s0.initialDir), QDir(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(s0.filterIndex, 1);
    EXPECT_EQ(s0.defaultExt, QStringLiteral("jpg"));
    EXPECT_EQ(s0.filter, QString::fromUtf8("JPEG|*.jpg;*.jpeg|BMP|*.bmp|PNG|*.png|全て(*.*)|*.*"));
    EXPECT_TRUE(s0.fileName.isEmpty());
    EXPECT_EQ(fake.dialogRuns[1].initialDir, dir.filePath(QStringLiteral("a")));
    EXPECT_EQ(fake.dialogRuns[1].fileName, first);
    EXPECT_EQ(fake.dialogRuns[1].filterIndex, 3);
    for (int i : {2, 3}) {
        EXPECT_EQ(fake.dialogRuns[i].initialDir, dir.filePath(QStringLiteral("b")));
        EXPECT_EQ(fake.dialogRuns[i].fileName, second);
        EXPECT_EQ(fake.dialogRuns[i].filterIndex, 2);
    }
    EXPECT_EQ(fileStart(first, 4), QByteArray("\x89PNG"));
    EXPECT_EQ(fileStart(second, 2), QByteArray("BM"));
}

TEST_F(SaveRegion, TheLowerCasedExtensionPicksTheFormat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray start;
    } cases[] = {
        {"a.JPG", QByteArray("\xFF\xD8", 2)}, {"b.Jpeg", QByteArray("\xFF\xD8", 2)},
        {"c.jpg", QByteArray("\xFF\xD8", 2)}, {"d.BMP", QByteArray("BM")},
        {"e.png", QByteArray("\x89P")},       {"f.PNG", QByteArray("\x89P")},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        // Leaves the filter at 1, JPEG, for each name. The BMP and PNG signatures therefore show
        // that the ending decides the format and the chosen filter does not.
        answer(path);
        show([&] { drag({0, 0}, {33, 21}); });
        EXPECT_EQ(fileStart(path, 2), c.start) << c.name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 6);
    EXPECT_TRUE(fake.errors.empty());
}

// A name whose ending is no type of ours writes nothing: the person is told which
// endings can be saved and gets the dialog again with that name, and the region
// stays on the clipboard. The second answer then saves, or cancels.
TEST_F(SaveRegion, AnUnknownEndingIsExplainedAndTheDialogAsksAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TRect r{12, 8, 75, 49};
    const imaging::Raster want = screenPart(fake, r);
    const struct {
        const char* first;
        const char* second;  // nullptr: cancelled
    } cases[] = {
        {"board.gif", "board.png"},
        {"notes.txt", "notes.jpg"},
        {"noending", "noending.bmp"},
        {"shot.png.old", nullptr},
    };
    for (const auto& c : cases) {
        // The fake keeps collecting across showings; the checks below index this case's own errors
        // and dialog runs from 0. The answers need no clearing, since both are used up by the two
        // dialogs.
        fake.errors.clear();
        fake.dialogRuns.clear();
        fake.clipboard.clear();
        const QString bad = dir.filePath(QString::fromUtf8(c.first));
        // The BMP filter is chosen along with an unknown ending: it must neither rescue the name
        // nor be lost when the dialog asks again.
        answer(bad, 2);
        if (c.second != nullptr)
            answer(dir.filePath(QString::fromUtf8(c.second)));
        else
            fake.dialogAnswers.push_back(std::nullopt);
        const int result = show([&] { drag({r.Left, r.Top}, {r.Right, r.Bottom}); });

        EXPECT_EQ(result, TForm14::mrOk) << c.first;
        ASSERT_EQ(fake.errors.size(), 1u) << c.first;
        const QString& text = fake.errors[0];
        for (const char* ending : {".jpg", ".jpeg", ".bmp", ".png"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(ending))) << text.toStdString();
        EXPECT_TRUE(text.contains(bad)) << text.toStdString();
        ASSERT_EQ(fake.dialogRuns.size(), 2u) << c.first;
        EXPECT_EQ(fake.dialogRuns[1].fileName, bad);
        EXPECT_EQ(fake.dialogRuns[1].filterIndex, 2);
        // The refused name's folder is remembered although nothing was written there. The first
        // case shows it, as its first dialog still opened in the program's folder.
        EXPECT_EQ(fake.dialogRuns[1].initialDir, dir.path());
        EXPECT_FALSE(QFile::exists(bad)) << c.first;
        EXPECT_TRUE(samePixels(fake.clipboard, want)) << c.first;
        EXPECT_FALSE(form.isVisible());
        if (c.second != nullptr) {
            const QImage saved(dir.filePath(QString::fromUtf8(c.second)));
            EXPECT_EQ(saved.size(), QSize(want.width(), want.height())) << c.second;
        }
    }
    // Only the corrected names were written.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"board.png", "noending.bmp", "notes.jpg"}));
}

// The files are written from the frozen picture's own rows; a region that reaches
// beyond the picture is black there, in the files and on the clipboard alike.
TEST_F(SaveRegion, FilesHoldExactlyTheSelectedPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        TRect r;
    } cases[] = {
        {{7, 5, 40, 26}},        // odd place, a width whose rows need padding
        {{0, 25, 320, 200}},     // to the picture's left, right and bottom edges
        {{301, 183, 331, 211}},  // past the right and bottom edges
    };
    for (const auto& c : cases) {
        const QString bmp = dir.filePath(QStringLiteral("r%1.bmp").arg(c.r.Left));
        const QString jpg = dir.filePath(QStringLiteral("r%1.jpg").arg(c.r.Left));
        const QString png = dir.filePath(QStringLiteral("r%1.png").arg(c.r.Left));
        // Clear of the size indicator, which takes the pointer over the top left.
        for (const QString& path : {bmp, jpg, png}) {
            // One showing for each file, as a drag saves a single file: filter 2 for BMP, 3 for
            // PNG, 1 for JPEG.
            answer(path, path == bmp ? 2 : path == png ? 3 : 1);
            show([&] { drag({c.r.Right, c.r.Bottom}, {c.r.Left, c.r.Top}); });
        }

        // Of the last region's 30 x 28 pixels only 19 x 17 lie in the picture; copyRegion supplies
        // the black rest that the files must hold too.
        const imaging::Raster want = imaging::copyRegion(grabbed, c.r);
        EXPECT_TRUE(samePixels(fake.clipboard, want)) << c.r.Left;
        // The lossless files, read back by Qt, hold every pixel exactly.
        for (const QString& path : {bmp, png}) {
            const QImage read(path);
            // Has to stop the test on a mismatch, because the loops below read `read` at positions
            // taken from the size of `want`.
            ASSERT_EQ(read.size(), QSize(want.width(), want.height())) << path.toStdString();
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x) {
                    const imaging::TRGBStr p = want.pixel(x, y);
                    ASSERT_EQ(read.pixel(x, y), qRgb(p.R, p.G, p.B))
                        << path.toStdString() << ": " << x << "," << y;
                }
        }
        // The JPEG file, read back by libjpeg, holds the same region (to the rounding
        // that quality 100 leaves).
        QFile a(jpg);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        EXPECT_TRUE(testing_support::jpegHolds(a.readAll(), want)) << c.r.Left;
    }
    EXPECT_TRUE(fake.errors.empty());
}

// A clipboard that refuses the region: the error is reported before any dialog, and
// the window stays up with a clean picture for another drag, which saves.
TEST_F(SaveRegion, ARefusedClipboardIsReportedAndTheWindowStaysForAnotherDrag) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("again.bmp"));
    // Queued before the failure on purpose: the refused drag opens no dialog, so this answer is
    // still waiting for the second drag.
    answer(path, 2);
    fake.clipboardFails = true;
    const int result = show([&] {
        drag({20, 30}, {80, 70});
        // An ASSERT in here leaves only the lambda, not the test; the window then stays up until
        // the guard in show() ends it.
        ASSERT_EQ(fake.errors.size(), 1u);
        EXPECT_EQ(fake.errors[0], QStringLiteral("clipboard unavailable"));
        EXPECT_TRUE(form.running());
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.minimised());
        EXPECT_EQ(fake.count("dialog"), 0);
        EXPECT_EQ(form.R, TRect{});
        EXPECT_TRUE(samePixels(form.Image1->picture(), grabbed)) << "no band left";
        fake.clipboardFails = false;
        drag({20, 30}, {80, 70});
    });
    EXPECT_EQ(result, TForm14::mrOk);
    EXPECT_EQ(fake.errors.size(), 1u);
    const imaging::Raster want = screenPart(fake, {20, 30, 80, 70});
    EXPECT_TRUE(samePixels(fake.clipboard, want));
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(60, 40));
}

TEST_F(SaveRegion, FailedWriteIsReportedAndTheWindowComesBackForAnotherDrag) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file used as a folder in the paths below, so that nothing can be created under it,
    // whatever the user's permissions.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const char* ext : {"bmp", "jpg", "png"}) {
        fake.errors.clear();
        const QString bad = dir.filePath(QStringLiteral("plain/shot.") + ext);
        const QString good = dir.filePath(QStringLiteral("shot.") + ext);
        // One answer for each drag. Unlike an unknown ending, a failed write does not open the
        // dialog again at once; if it did, the first drag would use up the good name and close the
        // window.
        answer(bad);
        answer(good);
        bool backAfterFailure = false;
        const int result = show([&] {
            drag({10, 10}, {60, 40});
            // Reported, and the window is back: shown, clean, no band, still modal.
            ASSERT_EQ(fake.errors.size(), 1u);
            EXPECT_TRUE(fake.errors[0].contains(bad)) << fake.errors[0].toStdString();
            backAfterFailure = form.isVisible() && form.running() && !form.minimised();
            EXPECT_TRUE(samePixels(form.Image1->picture(), grabbed));
            EXPECT_EQ(form.R, (TRect{}));
            EXPECT_FALSE(form.FDrag);
            drag({20, 20}, {70, 50});
        });
        EXPECT_TRUE(backAfterFailure) << ext;
        EXPECT_EQ(result, TForm14::mrOk);
        EXPECT_EQ(fake.errors.size(), 1u);
        EXPECT_EQ(fileStart(good, 2).size(), 2) << ext;
        // The clipboard holds the second region: each drag copies before its file is written, so
        // the retry replaces what the failed attempt had put there.
        EXPECT_TRUE(samePixels(fake.clipboard, screenPart(fake, {20, 20, 70, 50})));
        EXPECT_TRUE(samePixels(form.Image1->picture(), grabbed));
    }

    // After a failure a right press leaves as well.
    answer(dir.filePath(QStringLiteral("plain/again.jpg")));
    const int result = show([&] {
        drag({10, 10}, {60, 40});
        press({5, 5}, Qt::RightButton);
        release({5, 5}, Qt::RightButton);
    });
    EXPECT_EQ(result, TForm14::mrOk);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
