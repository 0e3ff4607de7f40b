// Chalk strokes on the drawing layer. Freehand: while the left button is held,
// every move draws a segment from the previous point to the pointer. Straight
// line: a press stores its point, moves draw nothing, the release draws one
// segment. Lines go straight into the drawing layer's raster with a solid pen.
//
// The drawing layer's three pointer handlers are shared with the cut-out: the
// order of their tests decides which of the two acts (a straight-line segment is
// drawn before a cut is taken, a placement comes before a selection).
#include <algorithm>
#include <cstdint>
#include <limits>

#include "tform25.h"
#include "vcl/pixels.h"

namespace overlay {

void TForm25::connectStrokes() {
    SpeedButton14->OnClick = [this] { SpeedButton14Click(); };
    SpeedButton15->OnClick = [this] { SpeedButton14Click(); };
    Image1->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        endStroke();  // one whose release never came
        pressHeld_ = true;
        Image1MouseDown(b, m, x, y);
    };
    Image1->OnMouseMove = [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
        Image1MouseMove(b, m, x, y);
    };
    Image1->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        // Press to release is one step, wherever the release falls and even when
        // the handler fails.
        struct End {
            TForm25* f;
            ~End() {
                f->endStroke();
                f->pressHeld_ = false;
            }
        } end{this};
        Image1MouseUp(b, m, x, y);
    };
    // The snapshot lies wholly beneath the drawing layer; should it ever report a
    // move, the stroke still goes into the drawing layer.
    Image2->OnMouseMove = Image1->OnMouseMove;
}

void TForm25::SpeedButton14Click() {
    PREFLG = !PREFLG;
    SpeedButton14->setVisible(PREFLG);
    SpeedButton15->setVisible(!PREFLG);
}

int TForm25::deadStripWidth() const {
    return vcl::toDevice(Panel1->width(), vcl::pixelRatio(this));
}

int TForm25::strokeWidth() const {
    // The field may hold any typed integer until it loses the focus; the product
    // must not overflow. Widths below 1 draw 1 pixel wide (the pen sees to that).
    const std::int64_t w = std::int64_t{SpinEdit3->value()} * KESU;
    return static_cast<int>(std::clamp<std::int64_t>(w, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

void TForm25::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    if (X < deadStripWidth()) return;
    if (PREFLG) {
        preX = X;
        preY = Y;
    }
    if (XYFLG) return;
    if (RFLG2) {
        placeCutOut(X, Y);
    } else if (RFLG) {
        startSelection(X, Y);
    }
    Image1->setCursor(Qt::ArrowCursor);
}

void TForm25::Image1MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
    if (X < deadStripWidth() || XYFLG) return;
    if (RFLG) {
        rubberBand(X, Y);
        return;
    }
    vcl::Canvas& pen = Image1->canvas();
    if (Buttons & Qt::LeftButton) {
        pen.setPenWidth(strokeWidth());
        pen.moveTo(preX, preY);
        if (!PREFLG) {
            beforeSegment(pen.lineReach(X, Y));
            Image1->pictureChanged(pen.lineTo(X, Y));
        }
    } else {
        pen.moveTo(preX, preY);
    }
    if (!PREFLG) {
        preX = X;
        preY = Y;
    }
}

void TForm25::Image1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    if (X < deadStripWidth()) return;
    // A straight segment drawn over the rubber band would be inverted with it where
    // it crosses the band: the band goes first (the cut takes it away anyway).
    if (RFLG) {
        Image1->invertFrame(R);
        R = {};
    }
    if (PREFLG) {
        beforeSegment(Image1->canvas().lineReach(X, Y));
        Image1->pictureChanged(Image1->canvas().lineTo(X, Y));
        preX = X;
        preY = Y;
    }
    if (RFLG) cutStep();
}

}  // namespace overlay
