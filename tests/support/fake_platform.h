// A stand-in for the operating system in window tests: a synthetic screen, and a
// record of every sound, grab and error report, in the order they happened.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/raster.h"
#include "platform/platform.h"

namespace testing_support {

class FakePlatform : public platform::Platform {
  public:
    FakePlatform(int width = 320, int height = 200);

    // The screen's pixels; tests paint them as they like. They are the primary
    // screen's, and any other screen's that has none below.
    imaging::Raster screen;
    // The pixels of other screens, by the name of Qt's screen: while the platform
    // draws on that screen (setDrawingScreen) they are what it measures and grabs.
    std::map<QString, imaging::Raster> otherScreens;
    // Every grab: the name of the drawing's screen at that moment and the rectangle
    // asked for, in that screen's device pixels.
    struct Grab {
        QString screen;
        QRect rect;
    };
    std::vector<Grab> grabs;
    // Every prepareGrab: the drawing's screen at that moment and the size readied.
    struct PreparedGrab {
        QString screen;
        QSize size;
    };
    std::vector<PreparedGrab> preparedGrabs;

    // What happened, in order: "beep:ok", "beep:info", "sound:<path>", "settle", "grab",
    // "clipboard", "clipboard:clear", "dialog".
    std::vector<std::string> log;
    std::vector<QString> errors;
    // The windows said to be leaving (noteWindowLeaving), in order.
    std::vector<WId> leavingWindows;
    // Whether each window was visible, and fully opaque, when windowGoingAtOnce or
    // windowBack was called for it, in order.
    struct KindChange {
        WId window;
        bool atOnce;  // windowGoingAtOnce; false: windowBack
        bool visible;
        double opacity;
    };
    std::vector<KindChange> kindChanges;
    // The screens asked to take the focus (focusScreen), by name, in order; and what
    // runs at each ask, before it is recorded (to look at the windows then).
    std::vector<QString> focusedScreens;
    std::function<void()> onFocusScreen;
    // The last picture put on the clipboard; empty after it was emptied.
    imaging::Raster clipboard;

    // Scripted behaviour.
    bool grabFails = false;
    // When not empty, every grab fails with this text (grabFails fails with a
    // generic one).
    QString grabFailure;
    bool soundThrows = false;
    bool leftButton = false;
    bool placesWindows = false;  // a desktop that places windows as it likes
    bool clipboardFails = false;
    // Run at each grab, before the pixels are copied, and at each sound file
    // played, before it plays (to look at the windows then).
    std::function<void()> onGrab;
    std::function<void()> onSound;
    // Run at each error report, before it is recorded.
    std::function<void()> onError;

    // The pixels of the drawing's screen.
    imaging::Raster& shownScreen();
    platform::ScreenSize screenSize() override {
        const imaging::Raster& r = shownScreen();
        return {r.width(), r.height()};
    }
    platform::GrabResult grabScreen(int left, int top, imaging::Raster& into) override;
    void prepareGrab(int width, int height) override {
        preparedGrabs.push_back({drawingScreen().name, QSize(width, height)});
    }
    void noteWindowLeaving(WId window) override { leavingWindows.push_back(window); }
    void windowGoingAtOnce(WId window) override;
    void windowBack(WId window) override;
    void settleDisplay() override { log.emplace_back("settle"); }
    void playSoundFile(const std::string& path) override;
    void messageBeep(platform::Beep kind) override;
    bool leftButtonDown() override { return leftButton; }
    bool placesWindowsItself() override { return placesWindows; }
    void focusScreen(const platform::ScreenPlace& screen) override {
        if (onFocusScreen) onFocusScreen();
        focusedScreens.push_back(screen.name);
    }
    void setClipboardPicture(imaging::RasterView picture) override;
    void clearClipboard() override;
    void reportError(const QString& text) override {
        if (onError) onError();
        errors.push_back(text);
    }

    int count(const std::string& entry) const;

    // The save dialog: each run records its settings, runs onSaveDialog (while the
    // dialog would be on the screen) and takes the next scripted answer, nothing
    // meaning cancel; with no answer left it cancels.
    std::vector<platform::SaveDialogSettings> dialogRuns;
    std::deque<std::optional<platform::SaveDialogChoice>> dialogAnswers;
    std::function<void()> onSaveDialog;
    std::optional<platform::SaveDialogChoice> runSaveDialog(
        const platform::SaveDialogSettings& settings) override;
};

// Fills a raster with a pattern in which every pixel differs from its neighbours
// and none is silver, so shifts and see-through mistakes show.
void paintPattern(imaging::Raster& r, int seed = 0);

}  // namespace testing_support
