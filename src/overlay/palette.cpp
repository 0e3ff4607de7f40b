// The chalk palette: the five colour buttons, 透明化 (make the chalk colour
// see-through), the eraser and 再表示 (wipe every stroke). Each sets the drawing
// layer's pen colour, the width multiplier KESU and, through the marker at the
// bottom-left corner, the colour that the drawing layer leaves out. While a
// cut-out is on the screen, the colour buttons and 透明化 first fix it into the
// picture and do nothing else.
#include "capture/capture_rect.h"
#include "imaging/region_copy.h"
#include "platform/platform.h"
#include "tform25.h"

namespace overlay {

using imaging::TColor;

void TForm25::connectPalette() {
    SpeedButton2->OnClick = [this] { SpeedButton2Click(); };
    SpeedButton3->OnClick = [this] { SpeedButton3Click(); };
    SpeedButton4->OnClick = [this] { SpeedButton4Click(); };
    SpeedButton5->OnClick = [this] { SpeedButton5Click(); };
    SpeedButton6->OnClick = [this] { SpeedButton6Click(); };
    SpeedButton9->OnClick = [this] { SpeedButton9Click(); };
    SpeedButton8->OnClick = [this] { SpeedButton8Click(); };
    SpeedButton7->OnClick = [this] { SpeedButton7Click(); };
}

void TForm25::setChalk(TColor c) {
    Image1->canvas().setPenColor(c);
    setIndicatorColor(Image1->canvas().penColor());
}

// A silver marker: silver becomes the see-through colour, so the eraser's strokes
// uncover the frozen screen.
void TForm25::silverMarker() {
    CSPENS = 6;
    Image1->canvas().setPenWidth(CSPENS);
    Image1->canvas().setPenColor(imaging::clSilver);
    setIndicatorColor(imaging::clSilver);
    drawTransparentColorMarker();
}

bool TForm25::stampStep() {
    if (SpeedButton12->isHidden()) return false;
    // The screen as shown now, cut-out, strokes and panel alike, becomes both
    // layers. The grab has a rectangle of its own: R is only ever the selection.
    // It goes into a raster of its own first, so that a failed grab loses neither
    // the drawing nor the cut-out: the user is told and may try again.
    imaging::Raster grabbed;
    const platform::GrabResult grab =
        capture::CaptureRect(platform_, capture::wholeScreen(platform_), grabbed);
    if (!grab) {
        platform_.reportError(grab.failure);
        return true;
    }
    // The step keeps the frozen picture itself, the strokes as the tiles where the
    // drawing layer differs from it, and the cut-out.
    Step step;
    step.whole = true;
    step.tiles = differingTiles(Image1->picture(), Image2->picture(), Image1->picture());
    step.cutOut = cutOutNow(false);
    step.frozen.swap(Image2->picture());
    imaging::copyPicture(grabbed, Image2->picture());
    Image1->picture().swap(grabbed);
    Image2->pictureChanged();
    Image1->pictureChanged();
    Image1->repaint();
    SpeedButton12Click();
    record(std::move(step));
    return true;
}

void TForm25::colourButton(TColor c) {
    KESU = 1;
    if (stampStep()) return;
    silverMarker();
    setChalk(c);
}

void TForm25::SpeedButton2Click() {
    colourButton(imaging::clRed);
}
void TForm25::SpeedButton4Click() {
    colourButton(imaging::clYellow);
}
void TForm25::SpeedButton5Click() {
    colourButton(imaging::clWhite);
}
void TForm25::SpeedButton6Click() {
    colourButton(imaging::clBlack);
}

// Blue keeps KESU and draws no marker: the see-through colour stays whatever the
// last marker made it (so the eraser followed by blue draws wide blue strokes).
void TForm25::SpeedButton3Click() {
    if (stampStep()) return;
    CSPENS = 6;
    Image1->canvas().setPenWidth(CSPENS);
    setChalk(imaging::clBlue);
}

// The current chalk colour becomes the see-through colour: its strokes stop
// showing, and erased places, no longer see-through, show silver.
void TForm25::SpeedButton9Click() {
    KESU = 1;
    if (stampStep()) return;
    const int saved = CSPENS;
    CSPENS = 6;
    Image1->canvas().setPenWidth(CSPENS);
    drawTransparentColorMarker();
    setIndicatorColor(Image1->canvas().penColor());
    CSPENS = saved;
    setIndicatorColor(Image1->canvas().penColor());
}

void TForm25::SpeedButton8Click() {
    KESU = 4;
    silverMarker();
    setIndicatorColor(Image1->canvas().penColor());
}

// Every stroke and erased place goes: the drawing layer becomes a copy of the
// frozen screen. A cut-out on the screen stays.
void TForm25::SpeedButton7Click() {
    KESU = 1;
    // The step keeps the tiles where strokes were and those the new marker takes;
    // everywhere else the drawing layer was and stays the frozen picture.
    StrokeRecorder wipe;
    wipe.start(Image1->picture());
    const bool same = Image1->picture().width() == Image2->picture().width() &&
                      Image1->picture().height() == Image2->picture().height();
    if (same)
        for (Tile& t : differingTiles(Image1->picture(), Image2->picture(), Image1->picture()))
            wipe.add(std::move(t));
    imaging::copyPicture(Image2->picture(), Image1->picture());
    Image1->pictureChanged();
    silverMarker();
    setChalk(imaging::clRed);
    if (same)
        for (Tile& t : differingTiles(Image1->picture(), Image2->picture(), Image2->picture()))
            wipe.add(std::move(t));
    Step step = wipe.finish();
    if (!step.tiles.empty()) record(std::move(step));
}

}  // namespace overlay
