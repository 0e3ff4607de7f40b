// The windows that cover a whole screen: the overlay and the save-region window.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/screens.h"

class QBackingStore;
class QColor;
class QObject;
class QWidget;

namespace vcl {

// Puts a top-level window on the screen and gives it the screen's place and size,
// so that it takes that screen's scale too, shown or not; false where the screen
// is empty (there is none).
bool fitToScreen(QWidget* window, const platform::ScreenPlace& screen);

// fitToScreen, then the full-screen state. The geometry comes first: without a
// window manager the state alone leaves a small window.
void coverScreen(QWidget* window, const platform::ScreenPlace& screen);

// coverScreen on the drawing's screen, once the desktop has been asked to give that
// screen its focus (a desktop may open a window only where its focus is).
void coverDrawingScreen(QWidget* window, platform::Platform& platform);

// Runs `changed` whenever the desktop's screens change while `receiver` lives: a
// screen plugged in or out, one that changes its place or size, another primary
// screen. A screen that goes away has left Qt's list by then, and windows on it
// have not been moved yet.
void onScreensChanged(QObject* receiver, const std::function<void()>& changed);

// Has the window's backing store take the window's size now rather than at its
// first paint, and fills it with `fill` once, which touches every page of it.
// Returns the store, or null where the window has none.
QBackingStore* prepareBackingStore(QWidget* window, const QColor& fill);

}  // namespace vcl
