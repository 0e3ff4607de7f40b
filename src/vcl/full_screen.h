// The windows that cover a whole screen: the overlay and the save-region window.
#pragma once

class QBackingStore;
class QColor;
class QWidget;

namespace vcl {

// Gives a top-level window the primary screen's place and size; false where there
// is no screen.
bool fitToScreen(QWidget* window);

// fitToScreen, then the full-screen state. The geometry comes first: without a
// window manager the state alone leaves a small window.
void coverScreen(QWidget* window);

// Has the window's backing store take the window's size now rather than at its
// first paint, and fills it with `fill` once, which touches every page of it.
// Returns the store, or null where the window has none.
QBackingStore* prepareBackingStore(QWidget* window, const QColor& fill);

}  // namespace vcl
