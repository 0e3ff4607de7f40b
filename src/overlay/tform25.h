// The chalk overlay: a frameless, full-screen, top-most window showing the frozen
// screen, with the tool panel along its left edge. Three picture layers lie right
// of the panel, bottom to top: the snapshot (Image2, the frozen screen, never drawn
// on), the drawing layer (Image1, the chalk strokes, see-through in its
// bottom-left colour) and the floating cut-out (Image3).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <functional>

#include "history.h"
#include "imaging/types.h"
#include "vcl/image.h"
#include "vcl/speed_button.h"
#include "vcl/spin_edit.h"

namespace platform {
class Platform;
}
namespace capture {
class TForm14;
}

namespace overlay {

class TForm25 : public QDialog {
    Q_OBJECT
  public:
    TForm25(platform::Platform& platform, QWidget* owner);
    ~TForm25() override;

    // Puts the launcher back at the place it had before the drawing started; the
    // launcher hands this in, the overlay knows nothing else of it.
    void setLauncherRestore(std::function<void()> restore) {
        restoreLauncher_ = std::move(restore);
    }

    // The save-region window that the capture button shows; created after the
    // overlay.
    void setSaveRegionWindow(capture::TForm14* form14) { form14_ = form14; }

    // Covers the whole of the drawing's screen (the platform's drawingScreen()) and
    // runs until the overlay closes.
    int ShowModal();

    // Takes the drawing screen's place, size and scale and lays the panel and the
    // layers out for it, shown or not; false where there is no screen.
    bool fitToScreen();

    // Screens plugged in or out, or changed, while the overlay is up. Where the
    // drawing's screen has gone, the drawing moves to the primary screen as it is:
    // its layers, strokes and cut-out unchanged (clipped where they do not fit,
    // never resampled), 戻る as ever. Where the screen changed, the overlay covers
    // it anew. Later grabs (the stamp, the capture button) read the screen the
    // overlay is on.
    void screensChanged();

    // Window events.
    void FormShow();
    void FormClose();
    void SpeedButton1Click();

    // Chalk palette (palette.cpp): the five colours, 透明化, the eraser, 再表示.
    void SpeedButton2Click();  // 赤
    void SpeedButton3Click();  // 青
    void SpeedButton4Click();  // 黄
    void SpeedButton5Click();  // 白
    void SpeedButton6Click();  // 黒
    void SpeedButton9Click();  // 透明化
    void SpeedButton8Click();  // eraser
    void SpeedButton7Click();  // 再表示

    // Strokes (strokes.cpp): the mode toggle and the drawing layer's pointer
    // handlers, which the cut-out shares. Positions are layer coordinates; the
    // buttons held are those of the event being handled.
    void SpeedButton14Click();
    void Image1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Image1MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void Image1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // Cut-out (cutout.cpp): cut mode, the selection, the cut, the placement and
    // the drag. Positions on Image3 are relative to its top-left corner.
    void SpeedButton10Click();  // 切り取り
    void SpeedButton11Click();  // 選択解除
    void SpeedButton12Click();  // イメージクリア
    void HCOPY(int X, int Y);
    void Image3MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Image3MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void Image3MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // The cut-out menu and the picture steps (cutout_menu.cpp).
    void KAKUDAI(long double K);
    void KAITEN(long double K);
    void SAYU();
    void JOUGE();
    void N1Click();  // 拡大
    void N2Click();  // 縮小
    void N3Click();  // 右回転
    void N6Click();  // 左回転
    void N4Click();  // 左右反転
    void N5Click();  // 上下反転
    void SpinEdit1Change();

    // Capture button (capture_button.cpp): grabs the screen, overlay and all, into
    // the save-region window and shows it.
    void SpeedButton13Click();

    // Undo and redo (undo.cpp): Ctrl+Z undoes the last change to the picture,
    // Ctrl+Y or Ctrl+Shift+Z redoes it, also while a number field has the focus.
    // Neither does anything while a stroke, a selection or a drag is under way.
    void undo();
    void redo();
    bool historyBusy() const;
    const History& history() const { return history_; }

    // The chalk colour indicator's colour.
    imaging::TColor indicatorColor() const { return indicatorColor_; }
    void setIndicatorColor(imaging::TColor c);

    // Width of the tool panel in units (device pixels at a display scale of 1), and
    // in device pixels at the window's scale: the picture lies that far right.
    static constexpr int kPanelWidth = 50;
    int panelDeviceWidth() const;
    // The cut-out layer's stored place in units, like the panel: where it lies while
    // there is no cut-out, in device pixels at the window's scale.
    static constexpr QRect kCutOutPlace{112, 164, 105, 105};
    QRect storedCutOutPlace() const;

    // The overlay's shared state, all zero or false at program start.
    int KESU = 0;         // stroke width multiplier: 1 chalk, 4 eraser
    int CSPENS = 0;       // pen width of the see-through colour marker
    bool PREFLG = false;  // straight lines (true) or freehand (false)
    int preX = 0;
    int preY = 0;
    bool XYFLG = false;  // the cut-out is being dragged
    bool RFLG = false;   // cut mode armed
    bool RFLG2 = false;  // a cut-out exists
    bool FDrag = false;  // a selection rectangle is being dragged out
    imaging::TPoint DownPt;
    imaging::TRect R;
    imaging::TRect RBAK;
    int RRX = 0;
    int RRY = 0;
    int XBAK = 0;
    int YBAK = 0;
    long double PPBAI = 0;
    long double PPKAKU = 0;

    // Tool panel.
    QWidget* Panel1;
    vcl::SpeedButton* SpeedButton1;
    vcl::SpeedButton* SpeedButton14;
    vcl::SpeedButton* SpeedButton15;
    vcl::SpeedButton* SpeedButton2;
    vcl::SpeedButton* SpeedButton3;
    vcl::SpeedButton* SpeedButton4;
    vcl::SpeedButton* SpeedButton5;
    vcl::SpeedButton* SpeedButton6;
    QWidget* Panel2;
    vcl::SpeedButton* SpeedButton9;
    QLabel* Label3;
    vcl::SpinEdit* SpinEdit3;
    vcl::SpeedButton* SpeedButton8;
    vcl::SpeedButton* SpeedButton7;
    QLabel* Label1;
    vcl::SpinEdit* SpinEdit1;
    QLabel* Label2;
    vcl::SpinEdit* SpinEdit2;
    vcl::SpeedButton* SpeedButton10;
    vcl::SpeedButton* SpeedButton11;
    vcl::SpeedButton* SpeedButton12;
    vcl::SpeedButton* SpeedButton13;
    QLineEdit* Edit1;

    // The cut-out menu, opened by a right press on the cut-out.
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N6;
    QAction* N4;
    QAction* N5;

    // Picture layers.
    vcl::Image* Image2;
    vcl::Image* Image1;
    vcl::Image* Image3;

  protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  public:
    void done(int result) override;

  private:
    void connectPalette();
    void connectStrokes();
    // The pen and indicator steps that every palette button shares.
    void setChalk(imaging::TColor c);
    void silverMarker();
    void colourButton(imaging::TColor c);
    // Fixes a cut-out shown on the screen into both picture layers; false when
    // there is none.
    bool stampStep();
    // The pen width of a stroke: the thickness field's value times KESU.
    int strokeWidth() const;
    // Layer x below this lies in the dead strip beside the panel.
    int deadStripWidth() const;

    // Cut-out steps inside the drawing layer's handlers (cutout.cpp).
    void placeCutOut(int X, int Y);
    void startSelection(int X, int Y);
    void rubberBand(int X, int Y);
    void cutStep();

    void connectCutOut();
    void buildMenu();
    // Runs the item chosen in the cut-out menu, once the press that opened the
    // menu has been handled.
    void runChosenMenuItem();
    // The magnification field as the enlarge and shrink items read it.
    long double menuMagnification();
    void rotateBy(long double sign);

    // The history's side of the steps (undo.cpp).
    void startHistory();
    // Saves the drawing layer's pixels in `reach` before a segment of a stroke
    // draws there.
    void beforeSegment(const QRect& reach);
    // Ends the stroke under way, if any, as one step.
    void endStroke() noexcept;
    void record(Step step);
    // Swaps a whole step's frozen picture, drawing layer and cut-out with the ones
    // shown.
    void swapWhole(Step& step);
    void applyStep(Step& step);
    // The cut-out as it is now; `take` moves its picture out instead of copying it.
    CutOutState cutOutNow(bool take);
    void putCutOut(CutOutState& state);

    void buildPanel();
    void buildLayers();
    void layOut();
    void drawTransparentColorMarker();

    platform::Platform& platform_;
    std::function<void()> restoreLauncher_;
    capture::TForm14* form14_ = nullptr;
    QAction* chosenMenuItem_ = nullptr;
    imaging::TColor indicatorColor_ = imaging::clRed;
    History history_;
    StrokeRecorder stroke_;
    bool pressHeld_ = false;  // a button pressed on a layer is not released yet
    // The panel's device width when the layers were last laid out: a cut-out moves
    // with the picture by as much as the panel grows or shrinks.
    int laidOutPanel_ = 0;
    // The cut-out layer has left its stored place (a cut-out was put down); from
    // then on it keeps its place from one drawing to the next.
    bool cutOutPlaced_ = false;
};

}  // namespace overlay
