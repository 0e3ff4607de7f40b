// Dragging out the region: press, move and release on the frozen picture. The
// rubber band is drawn into the picture itself by inversion, so drawing the same
// rectangle again takes it away and leaves the picture clean.
#include "capture/tform14.h"
#include "platform/error_report.h"

namespace capture {

void TForm14::drawR() {
    Image1->invertFrame(R);
}

void TForm14::Image1MouseDown(Qt::MouseButton Button, int X, int Y) {
    // A right press closes the window once this handler has returned; the steps
    // below still run, so the anchor moves and FDrag stays set.
    if (Button == Qt::RightButton) ModalResult = mrOk;
    drawR();
    DownPt = {X, Y};
    FDrag = true;
    R = {X, Y, X, Y};
    drawR();
}

void TForm14::Image1MouseMove(int X, int Y) {
    if (!FDrag) return;
    drawR();
    R = {MIN(DownPt.X, X), MIN(DownPt.Y, Y), MAX(DownPt.X, X), MAX(DownPt.Y, Y)};
    showSize(R.Right - R.Left, R.Bottom - R.Top);
    drawR();
}

void TForm14::Image1MouseUp(Qt::MouseButton, int, int) {
    FDrag = false;
    // The band goes before the copy: the picture is clean when it is copied.
    drawR();
    try {
        HCOPY();
    } catch (...) {
        // The window must not stay off the screen and modal, with the overlay
        // beneath taking no input: report, then bring it back clean, ready for a
        // new drag (or a right press to leave).
        platform::reportCurrentError(platform_);
        R = {};
        bringBack();
        return;
    }
    R = {};
    ModalResult = mrOk;
}

}  // namespace capture
