// The platform layer on Linux: the screen through X11 (Qt's own grab on other Qt
// platforms, such as the offscreen one), sounds through libcanberra, the error report
// as a Qt message box.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <QSize>

#include "platform/platform.h"
#include "platform/screens.h"
#include "platform/wayland/portal_layout.h"

class QScreen;

namespace platform {

class PortalScreenshot;
class QtSaveDialog;
class SoundPlayer;
class X11ScreenGrabber;

class LinuxPlatform final : public Platform {
  public:
    // How long settleDisplay() gives other programs to repaint what one of our
    // windows uncovered (linux_platform.cpp tells how it was measured).
    static constexpr std::chrono::milliseconds kSettleTime{50};
    // The same under a compositing window manager, which shows a repaint later.
    static constexpr std::chrono::milliseconds kCompositedSettleTime{150};
    // The longest wait under a compositing window manager that has not painted the
    // place of the window noted leaving at all within kCompositedSettleTime.
    static constexpr std::chrono::milliseconds kUnpaintedSettleTime{1000};
    // The longest a synchronous sound may hold the program; a longer one is stopped.
    static constexpr std::chrono::milliseconds kLongestSound{15000};
    // A sound file whose length can be read holds the program no longer than that
    // length and this much more (a sound server may take a moment to start the
    // sound), and never longer than kLongestSound.
    static constexpr std::chrono::milliseconds kSoundSlack{2000};

    LinuxPlatform();
    ~LinuxPlatform() override;

    // Qt's primary screen times its device pixel ratio; without a Qt application,
    // the X server's root window.
    ScreenSize screenSize() override;

    // On a Wayland desktop (Qt on its Wayland platform, or on XWayland, whose
    // screens are named "XWAYLAND..."): the desktop's screenshot portal, which must
    // hand back a picture of the whole desktop's size. With Qt on another X11
    // server (or no Qt application and a $DISPLAY): the root window through
    // MIT-SHM, else XGetImage, on a connection of our own whose X errors become a
    // failure; when the X server cannot be reached at all, or under other Qt
    // platforms, Qt's grab of the primary screen (which does not reach other screens).
    GrabResult grabScreen(int left, int top, imaging::Raster& into) override;
    // Through the portal: the listener hears of an answer that keeps the user waiting
    // (PortalScreenshot::kNoticeTime), and cancelGrab() ends that wait. An X11
    // grab never waits.
    void setGrabWaitListener(GrabWaitListener* listener) override;
    void cancelGrab() override;
    // On X11 opens the connection and the shared-memory strip; elsewhere nothing.
    void prepareGrab(int width, int height) override;

    // True on a Wayland desktop.
    bool placesWindowsItself() override;

    // Under sway ($SWAYSOCK set, a Wayland desktop): the screen's output takes the
    // focus, through sway's IPC (wayland/sway_focus.h), when another one has it.
    // Elsewhere nothing: X11 window managers and the other compositors place a
    // full-screen window on the screen it asks for.
    void focusScreen(const ScreenPlace& screen) override;

    // Under a compositing window manager on X11: reads the place on the screen that
    // the window covers, for the next settleDisplay() to watch.
    // Elsewhere nothing.
    void noteWindowLeaving(WId window) override;

    // Under a compositing window manager on X11: the window's kind
    // (_NET_WM_WINDOW_TYPE) becomes a utility window's until windowBack(), which
    // puts its own kind back (linux_platform.cpp tells why). Elsewhere nothing.
    void windowGoingAtOnce(WId window) override;
    void windowBack(WId window) override;

    // Handles pending events other than user input, makes sure Qt's requests (the
    // move of a window) have reached the X server, then waits kSettleTime. On a
    // Wayland desktop the wait is left out; under a compositing window manager it
    // lasts until the place of the window noted leaving no longer shows it, at most
    // kCompositedSettleTime, or kUnpaintedSettleTime while that place is still
    // exactly as it was (linux_platform.cpp tells why).
    void settleDisplay() override;
    // How the last settleDisplay() under a compositing window manager ended (for
    // measuring it): whether the screen was seen ready before the bound, and after
    // how long.
    struct SettleOutcome {
        bool watched = false;  // a place was noted and read
        bool ready = false;    // seen uncovered before the bound
        std::chrono::microseconds waited{0};
        int reads = 0;
        int tilesLeft = 0;  // of the last read, still the window's
        int tiles = 0;
        int motions = 0;
        bool goneEarly = false;  // seen gone while the manager still held it
        bool sawAtRest = false;  // ready by a read equal to the place at rest before
    };
    const SettleOutcome& lastSettle() const { return lastSettle_; }
    // The same with another wait (for measuring it).
    static void settleFor(std::chrono::milliseconds wait);

    // Plays the file through libcanberra and blocks this thread until it has ended
    // (at most its own length and kSoundSlack, or kLongestSound where that length
    // cannot be read). When the file cannot be played, the desktop's default
    // sound plays instead, also waited for. With no sound device both fail at once
    // and the call returns at once. Throws SoundError only when libcanberra cannot
    // create its context at all; a missing file or device never throws.
    void playSoundFile(const std::string& path) override;

    // Starts the theme's bell (Ok) or information sound; never blocks, never throws.
    void messageBeep(Beep kind) override;

    // X11's pointer state where on X11, else Qt's idea of the buttons held.
    bool leftButtonDown() override;

    // Qt's clipboard (on X11 it serves the picture as image/png, image/bmp and
    // more for as long as the program runs).
    void setClipboardPicture(imaging::RasterView picture) override;
    void clearClipboard() override;

    // A modal critical message box titled "エラー" with the text, over the active
    // window; without a Qt application the text goes to standard error.
    void reportError(const QString& text) override;

    // Qt's widget file dialog in Japanese, one for the run (qt_save_dialog.h).
    std::optional<SaveDialogChoice> runSaveDialog(const SaveDialogSettings& settings) override;

  private:
    enum class Screen { X11, Portal, Qt };
    static std::vector<PortalOutput> portalOutputs();
    Screen screenAccess();
    X11ScreenGrabber* x11();
    SoundPlayer& sound();
    GrabResult grabThroughPortal(const ScreenPlace& screen, int left, int top,
                                 imaging::Raster& into);

    struct Leaving;
    void settleUntilUncovered(Leaving& leaving);

    std::unique_ptr<X11ScreenGrabber> x11_;
    std::unique_ptr<Leaving> leaving_;
    // The place a window of ours last left and what it showed once the screen had
    // come to rest there (a watch that ended by the stillness), for the next watch of
    // the same place.
    struct AtRest;
    std::unique_ptr<AtRest> atRest_;
    // The kinds of the windows windowGoingAtOnce() changed, as they were (an empty
    // list: the window had none of its own).
    std::map<WId, std::vector<unsigned long>> ownKinds_;
    SettleOutcome lastSettle_;
    bool x11Tried_ = false;
    std::unique_ptr<PortalScreenshot> portal_;
    GrabWaitListener* waitListener_ = nullptr;
    std::unique_ptr<SoundPlayer> sound_;
    std::unique_ptr<QtSaveDialog> saveDialog_;
};

}  // namespace platform
