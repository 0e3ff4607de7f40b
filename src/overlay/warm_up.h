// Work done for the overlay ahead of a drawing, while the launcher waits, so that
// the person does not wait for it when the screen freezes: at start-up the window
// itself, during a countdown the memory that the drawing fills.
#pragma once

namespace platform {
class Platform;
}

namespace overlay {

class TForm25;

// The native window (hidden), the controls' style, their pictures and the fonts'
// glyphs (one paint of the panel off the screen). No layer holds a picture yet:
// nothing the size of the screen is made. Does nothing while the overlay is shown.
void prepareWindow(TForm25& form);

// Both layers at the size of the drawing's screen (the platform's drawingScreen()),
// the layers' paint buffer where they need one and the window's backing store,
// each touched once; what already has that size is kept as it is. Held from the
// first countdown on, as it would be after the first drawing. Called at a
// countdown's start and again whenever the drawing's screen changes during it (the
// launcher moved to another screen, that screen's resolution changed), so that the
// freeze finds the memory in place. Reads no pixel of the screen; does nothing
// while the overlay is shown.
void prepareMemory(TForm25& form, platform::Platform& platform);

}  // namespace overlay
