// Undo and redo on the overlay: the keys, and the history's side of the steps
// (history.h says what a step keeps).
//
// The keys: Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo. The focus always lies in
// a field (Edit1, out of sight, or a number field), and a field takes these keys
// for undoing its own typing before any shortcut of the window sees them. A
// filter on the fields gives them to the overlay instead: a person who presses
// Ctrl+Z over the drawing means the drawing, and a number is quickly typed again.
//
// A key pressed while a stroke, a selection or a drag is under way does nothing:
// the step is not finished, and the flags of the tools stay as they are. A step
// that takes or brings back the cut-out also waits while cut mode is armed.
#include <QKeyEvent>
#include <algorithm>

#include "imaging/region_copy.h"
#include "tform25.h"

namespace overlay {

namespace {

enum class HistoryKey { None, Undo, Redo };

HistoryKey historyKey(const QKeyEvent& e) {
    const Qt::KeyboardModifiers held = e.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = held == Qt::ControlModifier;
    const bool ctrlShift = held == (Qt::ControlModifier | Qt::ShiftModifier);
    if (e.key() == Qt::Key_Z && ctrl) return HistoryKey::Undo;
    if ((e.key() == Qt::Key_Y && ctrl) || (e.key() == Qt::Key_Z && ctrlShift))
        return HistoryKey::Redo;
    return HistoryKey::None;
}

// The steps may keep three screens' worth of pixels (18 MB at 1920 x 1080), at
// least 16 MiB.
constexpr std::size_t kBudgetScreens = 3;
constexpr std::size_t kLeastBudget = std::size_t{16} << 20;

}  // namespace

bool TForm25::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, e);
    const HistoryKey key = historyKey(*static_cast<QKeyEvent*>(e));
    if (key == HistoryKey::None) return QDialog::eventFilter(watched, e);
    // The override is taken, so the key arrives as a key press, here.
    e->accept();
    if (e->type() == QEvent::KeyPress) {
        if (key == HistoryKey::Undo) undo();
        if (key == HistoryKey::Redo) redo();
    }
    return true;
}

bool TForm25::historyBusy() const {
    return stroke_.open() || pressHeld_ || FDrag;
}

void TForm25::undo() {
    if (historyBusy() || !history_.canUndo()) return;
    Step& step = history_.nextUndo();
    if (step.whole && RFLG) return;
    applyStep(step);
    history_.undone();
}

void TForm25::redo() {
    if (historyBusy() || !history_.canRedo()) return;
    Step& step = history_.nextRedo();
    if (step.whole && RFLG) return;
    applyStep(step);
    history_.redone();
}

void TForm25::applyStep(Step& step) {
    if (step.whole) {
        swapWhole(step);
        return;
    }
    // Only the step's tiles change, and of them only the part the step changed is
    // painted again: elsewhere in them the pixels swapped were the same. Along a
    // stroke that is much less than its rectangle.
    const QRect all = swapTiles(Image1->picture(), step.tiles);
    keepOthersInCorner(Image1->picture(), step);
    Image1->pictureChanged(tileRegion(step.tiles, step.changed.isEmpty() ? all : step.changed));
}

void TForm25::startHistory() {
    stroke_.discard();
    history_.clear();
    pressHeld_ = false;
}

void TForm25::beforeSegment(const QRect& reach) {
    stroke_.save(Image1->picture(), reach);
}

void TForm25::endStroke() noexcept {
    if (!stroke_.open()) return;
    try {
        Step step = stroke_.finish();
        if (!step.tiles.empty()) record(std::move(step));
    } catch (...) {
        // No memory for the step (cutting its tiles down or keeping it): what came
        // before no longer fits either.
        stroke_.discard();
        history_.clear();
    }
}

void TForm25::record(Step step) {
    if (!step.whole) noteCorner(step, Image1->picture());
    history_.setByteBudget(std::max(kBudgetScreens * Image2->picture().byteCount(), kLeastBudget));
    history_.record(std::move(step));
}

CutOutState TForm25::cutOutNow(bool take) {
    CutOutState s;
    if (take)
        s.picture.swap(Image3->picture());
    else
        s.picture = Image3->picture();
    // Over the picture, not the window: a step undone after the drawing moved to a
    // screen with a wider or narrower panel puts the cut-out back over the same
    // picture pixels.
    s.geometry = Image3->pixelGeometry().translated(-panelDeviceWidth(), 0);
    s.shown = !Image3->isHidden();
    s.transparent = Image3->transparent();
    s.exists = RFLG2;
    s.cutButton = !SpeedButton10->isHidden();
    s.deselectButton = !SpeedButton11->isHidden();
    s.clearButton = !SpeedButton12->isHidden();
    return s;
}

void TForm25::putCutOut(CutOutState& s) {
    Image3->hide();
    if (s.picture.empty()) {
        Image3->picture().clear();
        Image3->pictureChanged();
    } else {
        Image3->setPicture(std::move(s.picture));
    }
    s.picture = imaging::Raster();
    Image3->setPixelGeometry(s.geometry.translated(panelDeviceWidth(), 0));
    Image3->setTransparent(s.transparent);
    Image3->setVisible(s.shown);
    RFLG2 = s.exists;
    SpeedButton10->setVisible(s.cutButton);
    SpeedButton11->setVisible(s.deselectButton);
    SpeedButton12->setVisible(s.clearButton);
}

void TForm25::swapWhole(Step& step) {
    imaging::Raster& layer = Image1->picture();
    imaging::Raster& frozen = Image2->picture();
    std::vector<Tile> now = differingTiles(layer, frozen, layer);
    CutOutState cut = cutOutNow(true);
    frozen.swap(step.frozen);
    imaging::copyPicture(frozen, layer);
    pasteTiles(layer, step.tiles);
    putCutOut(step.cutOut);
    step.tiles = std::move(now);
    step.cutOut = std::move(cut);
    Image2->pictureChanged();
    Image1->pictureChanged();
}

}  // namespace overlay
