// What the program needs of the operating system, behind one small interface so
// that every window can run against a test double. The real implementation for
// Linux/X11 is LinuxPlatform (linux_platform.h).
#pragma once

#include <QtGui/qwindowdefs.h>
#include <QString>
#include <optional>
#include <string>

#include "imaging/raster.h"
#include "imaging/types.h"
#include "platform/screens.h"

namespace platform {

// The two system sounds the program uses.
enum class Beep {
    Ok,               // the default system sound
    IconInformation,  // the information ("asterisk") sound
};

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The outcome of a screen grab: empty when the pixels were read, else a short text
// for the user saying why they were not.
struct GrabResult {
    QString failure;
    // The user cancelled the grab while it waited for the desktop (cancelGrab):
    // nothing to report, `failure` says only that.
    bool cancelled = false;

    bool ok() const { return failure.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// What the picture save dialog is opened with.
struct SaveDialogSettings {
    // The file types as pairs "description|patterns", patterns separated by ';'
    // ("JPEG|*.jpg;*.jpeg|BMP|*.bmp"); "*.*" stands for every file.
    QString filter;
    // The file type selected when the dialog opens, counted from 1.
    int filterIndex = 1;
    // Added to a name typed without an extension (without the dot: "jpg").
    QString defaultExt;
    // The folder it opens in.
    QString initialDir;
    // The name it offers; only its last path component is used.
    QString fileName;
};

// What the user accepted in the save dialog.
struct SaveDialogChoice {
    QString fileName;     // full path, the default extension added where due
    int filterIndex = 1;  // the file type selected at that moment, counted from 1
};

// Told when a grab waits long for the desktop (a screenshot portal whose desktop
// asks the user first, or does not answer at all), so that the user sees why
// nothing happens and may cancel it.
class GrabWaitListener {
  public:
    virtual ~GrabWaitListener() = default;
    // The desktop has not answered for a moment. From now until grabWaitEnded()
    // user input reaches the program's windows, and cancelGrab() ends the wait.
    virtual void grabWaitStarted() = 0;
    // That wait is over (an answer, a refusal, the longest wait reached, or a
    // cancel); grabScreen returns next.
    virtual void grabWaitEnded() = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Chooses the screen that a drawing happens on: screenSize() measures it,
    // grabScreen() reads it and the windows that cover the screen take its place.
    // The choice holds for as long as a screen of that name exists; until then, and
    // once it has gone, it is the primary screen. One drawing sees one screen
    // throughout (the freeze, the stamp, the save-region window), so the choice is
    // made once, here, rather than handed to every grab.
    void setDrawingScreen(const QString& name) { drawingScreen_ = name; }
    // The screen a drawing happens on now (as set above); empty where there is no
    // screen at all.
    ScreenPlace drawingScreen() const;

    // Size of the drawing's screen (drawingScreen()) in physical pixels.
    virtual ScreenSize screenSize() = 0;

    // Copies the display's pixels of the rectangle (left, top, width x height), in
    // screen coordinates (device pixels from the top-left corner of the drawing's
    // screen, which is the primary one unless another was chosen),
    // into `into`, which the caller has already sized to
    // width x height. Parts outside the display come out black. When nothing could
    // be read the result says why in a short text for the user, and the pixels of
    // `into` are unspecified; never throws for a failed read. On a desktop that
    // hands out screenshots only on request (Wayland), the call waits for the
    // answer while the program's other events, but not user input, go on.
    virtual GrabResult grabScreen(int left, int top, imaging::Raster& into) = 0;

    // Who is told of a long wait in the grabs from now on (nobody: nullptr). A grab
    // that waits with nobody told ignores user input until it ends.
    virtual void setGrabWaitListener(GrabWaitListener* listener) { (void)listener; }
    // Ends the wait of a grab in progress, from an event handled during that wait:
    // the grab returns a cancelled result at once, and a picture still on its way
    // is thrown away when it comes. Nothing happens outside a grab.
    virtual void cancelGrab() {}

    // Readies what a grab of width x height pixels will need (a connection, a
    // buffer), so that a grab soon after is quick. Reads no pixels, asks the user
    // nothing, never fails; nothing to do by default.
    virtual void prepareGrab(int width, int height) {
        (void)width;
        (void)height;
    }

    // Whether the desktop places the program's ordinary windows as it likes,
    // whatever place they ask for (a Wayland compositor that tiles or centres X11
    // windows). A window that must sit exactly where it asks then steps past the
    // window manager.
    virtual bool placesWindowsItself() { return false; }

    // Says that a window that covers `screen` is shown next (or moves there). A
    // desktop that opens every new window on the screen holding its focus, whatever
    // place the window asks for, is asked first to move that focus to `screen`;
    // nothing to do by default. Never fails: a desktop that cannot be asked keeps
    // its focus.
    virtual void focusScreen(const ScreenPlace& screen) { (void)screen; }

    // Says that `window`, still on the screen, is about to go away: the next
    // settleDisplay() may then end as soon as the screen no longer shows it, rather
    // than after a fixed wait. Call it before anything else of ours leaves the place.
    virtual void noteWindowLeaving(WId window) { (void)window; }

    // Says that `window`, already see-through, is hidden next, for a picture of the
    // screen without it: the desktop is asked to take it away at once, with no
    // closing animation (which may go on painting the window's place long after it
    // has gone). Before the window is shown again, windowBack() undoes what this
    // changed about it.
    virtual void windowGoingAtOnce(WId window) { (void)window; }
    virtual void windowBack(WId window) { (void)window; }

    // Lets the display catch up after one of our windows moved away, so that a
    // grab shows what lay beneath it rather than the window's old pixels.
    virtual void settleDisplay() = 0;

    // Plays a sound file and returns when it has ended. When the file cannot be
    // played the default sound plays instead; with no sound device it returns at
    // once. May throw when the sound service itself fails.
    virtual void playSoundFile(const std::string& path) = 0;

    // Starts a system sound and returns at once.
    virtual void messageBeep(Beep kind) = 0;

    // Whether the left mouse button is held down now.
    virtual bool leftButtonDown() = 0;

    // Puts a copy of the picture on the clipboard as a bitmap, replacing what was
    // there. Throws when the clipboard cannot take it.
    virtual void setClipboardPicture(imaging::RasterView picture) = 0;

    // Leaves the clipboard empty.
    virtual void clearClipboard() = 0;

    // Reports an error raised in an event handler: a message box with the text.
    virtual void reportError(const QString& text) = 0;

    // Runs the picture save dialog modally, above all of the program's windows, and
    // returns the accepted choice, or nothing when the user cancels. The user
    // confirms before an existing file is chosen. Writes no file itself.
    virtual std::optional<SaveDialogChoice> runSaveDialog(const SaveDialogSettings& settings) = 0;

  private:
    QString drawingScreen_;
};

}  // namespace platform
