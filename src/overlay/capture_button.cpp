// The capture button: freezes the screen once more, the overlay with its tool
// strip and chalk included, into the save-region window and shows it until the
// user has saved a region or left it.
#include "capture/capture_rect.h"
#include "capture/tform14.h"
#include "overlay/tform25.h"

namespace overlay {

void TForm25::SpeedButton13Click() {
    if (form14_ == nullptr) return;
    capture::TForm14& form14 = *form14_;
    // A rectangle of its own: R is the cut-out's selection, and a whole screen left
    // in it would have a later cut invert a frame around the whole picture.
    const imaging::TRect screen = capture::wholeScreen(platform_);
    const platform::GrabResult grab =
        capture::CaptureRect(platform_, screen, form14.Image1->picture());
    if (!grab) {
        // Nothing to select from: say why, and the overlay goes on.
        platform_.reportError(grab.failure);
        return;
    }
    form14.Image1->pictureChanged();
    // The window lies at the screen's top-left corner, and the indicator with it.
    form14.Panel1->setGeometry(0, 0, capture::TForm14::kIndicatorWidth,
                               capture::TForm14::kIndicatorHeight);
    form14.ShowModal();
}

}  // namespace overlay
