// A stand-in for the operating system in window tests: a synthetic screen, and a
// record of every sound, grab and error report, in the order they happened.
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/raster.h"
#include "platform/platform.h"

namespace testing_support {

class FakePlatform : public platform::Platform {
  public:
    FakePlatform(int width = 320, int height = 200);

    // The screen's pixels; tests paint them as they like.
    imaging::Raster screen;

    // What happened, in order: "beep:ok", "beep:info", "sound:<path>", "settle", "grab",
    // "clipboard".
    std::vector<std::string> log;
    std::vector<QString> errors;
    // The last picture put on the clipboard.
    imaging::Raster clipboard;

    // Scripted behaviour.
    bool grabFails = false;
    bool soundThrows = false;
    bool leftButton = false;
    bool clipboardFails = false;
    // Run at each grab, before the pixels are copied, and at each sound file
    // played, before it plays (to look at the windows then).
    std::function<void()> onGrab;
    std::function<void()> onSound;

    platform::ScreenSize screenSize() override { return {screen.width(), screen.height()}; }
    bool grabScreen(int left, int top, imaging::Raster& into) override;
    void settleDisplay() override { log.emplace_back("settle"); }
    void playSoundFile(const std::string& path) override;
    void messageBeep(platform::Beep kind) override;
    bool leftButtonDown() override { return leftButton; }
    void setClipboardPicture(const imaging::Raster& picture) override;
    void reportError(const QString& text) override { errors.push_back(text); }

    int count(const std::string& entry) const;
};

// Fills a raster with a pattern in which every pixel differs from its neighbours
// and none is silver, so shifts and see-through mistakes show.
void paintPattern(imaging::Raster& r, int seed = 0);

}  // namespace testing_support
