// The cut-out: 切り取り arms cut mode, a drag on the drawing layer shows a rubber
// band, the release copies the rectangle into the floating cut-out layer (Image3)
// and onto the clipboard and scales it by the magnification field. The next press
// on the drawing layer puts the cut-out there; it is then dragged with any button,
// and a right press opens its menu (cutout_menu.cpp). イメージクリア removes it.
//
// The rubber band is drawn into the drawing layer's own raster by inverting a
// dotted frame, and removed by inverting it again: no copy of the layer is made.
#include "imaging/raster.h"
#include "imaging/region_copy.h"
#include "numbers.h"
#include "platform/platform.h"
#include "tform25.h"
#include "vcl/pixels.h"

namespace overlay {

using imaging::MAX;
using imaging::MIN;

void TForm25::connectCutOut() {
    SpeedButton10->OnClick = [this] { SpeedButton10Click(); };
    SpeedButton11->OnClick = [this] { SpeedButton11Click(); };
    SpeedButton12->OnClick = [this] { SpeedButton12Click(); };
    Image3->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        // A right press opens the menu, which takes its release.
        pressHeld_ = b != Qt::RightButton;
        Image3MouseDown(b, m, x, y);
        // The chosen item runs once the press has been handled (and so after the
        // press has set the drag flag, which the item clears again).
        runChosenMenuItem();
    };
    Image3->OnMouseMove = [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
        Image3MouseMove(b, m, x, y);
    };
    Image3->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        pressHeld_ = false;
        Image3MouseUp(b, m, x, y);
    };
    SpinEdit1->OnChange = [this] { SpinEdit1Change(); };
}

void TForm25::SpeedButton10Click() {
    Image3->setTransparent(false);  // a new cut-out shows opaque
    RFLG = true;
    Image1->setCursor(Qt::CrossCursor);
    SpeedButton10->hide();
    SpeedButton11->show();
}

// Leaves cut mode. A selection left open (its release fell in the dead strip)
// stays drawn; arming cut mode again goes on with it.
void TForm25::SpeedButton11Click() {
    Image1->setCursor(Qt::ArrowCursor);
    RFLG = false;
    SpeedButton10->show();
    SpeedButton11->hide();
}

void TForm25::SpeedButton12Click() {
    Image1->setCursor(Qt::ArrowCursor);
    RFLG2 = false;
    Image3->hide();
    Image3->picture().clear();
    Image3->pictureChanged();
    SpeedButton10->show();
    SpeedButton12->hide();
    // With no cut-out there is nothing to drag: a drag flag left by a menu closed
    // without a choice must not keep the drawing layer deaf to presses.
    XYFLG = false;
}

void TForm25::startSelection(int X, int Y) {
    // Opaque until the release: the rubber band shows over the drawing as it is.
    Image1->setTransparent(false);
    DownPt = {X, Y};
    FDrag = true;
    R = {X, Y, X, Y};
    Image1->invertFrame(R);
}

void TForm25::rubberBand(int X, int Y) {
    if (!FDrag) return;
    Image1->invertFrame(R);  // takes the last band away
    R = {MIN(DownPt.X, X), MIN(DownPt.Y, Y), MAX(DownPt.X, X), MAX(DownPt.Y, Y)};
    RBAK = R;
    RRX = R.Right - R.Left;
    RRY = R.Bottom - R.Top;
    Image1->invertFrame(R);
}

void TForm25::cutStep() {
    Image1->setTransparent(true);
    FDrag = false;
    Image1->invertFrame(R);  // no trace of the band stays in the picture
    R = {};
    // A rectangle with no width or no height cuts nothing: cut mode stays armed
    // and the next drag selects again.
    if (RRX <= 0 || RRY <= 0) return;
    HCOPY(RRX, RRY);
    if (const std::optional<long double> factor = readReal(SpinEdit1->text())) {
        PPBAI = *factor;
    } else {
        PPBAI = 3;
        SpinEdit1->setText(QStringLiteral("3"));
    }
    try {
        KAKUDAI(PPBAI);
    } catch (...) {
        // The cut-out is there, unscaled: cut mode ends all the same, or strokes
        // would stay blocked behind the image-clear button.
        RFLG = false;
        throw;
    }
    RFLG = false;
}

void TForm25::HCOPY(int X, int Y) {
    struct Finally {
        TForm25* f;
        ~Finally() { f->Image1->setCursor(Qt::DragMoveCursor); }
    } finally{this};

    // A plain copy of X x Y pixels at RBAK's corner from the drawing layer, strokes
    // and erased (silver) places as they are; what lies outside the layer's raster
    // comes out black.
    imaging::Raster cut =
        imaging::copyRegion(Image1->picture(), {RBAK.Left, RBAK.Top, RBAK.Left + X, RBAK.Top + Y});
    Image3->hide();
    Image3->setAutoSize(true);
    Image3->setPicture(cut);
    platform_.setClipboardPicture(cut);

    RFLG2 = true;
    SpeedButton10->hide();
    SpeedButton11->hide();
    SpeedButton12->show();
}

void TForm25::placeCutOut(int X, int Y) {
    if (!Image3->isHidden()) return;
    // The press's layer coordinates serve as overlay coordinates: the cut-out's
    // corner lands a panel's width left of the press.
    QRect g = Image3->pixelGeometry();
    g.moveTo(X, Y);
    Image3->setPixelGeometry(g);
    cutOutPlaced_ = true;
    Image3->show();
}

void TForm25::Image3MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
    if (Button == Qt::RightButton) {
        const QRect g = Image3->pixelGeometry();
        const QPointF at = vcl::toUnits(QPoint(g.left() + X, g.top() + Y), vcl::pixelRatio(this));
        chosenMenuItem_ = PopupMenu1->exec(mapToGlobal(at).toPoint());
    }
    XBAK = X;
    YBAK = Y;
    XYFLG = true;
}

void TForm25::Image3MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, int X, int Y) {
    if (!XYFLG) return;
    // The grab point stays under the pointer; nothing is clamped, so the cut-out
    // may go under the panel or partly off the screen.
    QRect g = Image3->pixelGeometry();
    g.moveTo(g.left() + (X - XBAK), g.top() + (Y - YBAK));
    Image3->setPixelGeometry(g);
}

void TForm25::Image3MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    XYFLG = false;
}

}  // namespace overlay
