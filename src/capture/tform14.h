// The save-region window: a frameless, top-most window over the whole screen that
// shows a frozen picture of it 1:1 with a cross cursor. The user drags out a
// rectangle (a dotted rubber band drawn by inversion, with its size in the corner);
// on release the region goes to the clipboard and, through the save dialog, to a
// BMP or JPEG file, and the window closes. A right press closes it at once.
#pragma once

#include <QDialog>
#include <QString>

#include "imaging/types.h"
#include "vcl/image.h"

class QEventLoop;
class QLabel;

namespace platform {
class Platform;
}

namespace capture {

// The settings of the picture save dialog, kept for the whole run.
struct TSavePictureDialog {
    QString DefaultExt = QStringLiteral("jpg");
    QString Filter = QString::fromUtf8("JPEG|*.jpg;*.jpeg|BMP|*.bmp|PNG|*.png|全て(*.*)|*.*");
    int FilterIndex = 1;  // the type chosen last, counted from 1
    QString InitialDir;   // where the next dialog opens
    QString FileName;     // the file chosen last (full path)
};

// The size indicator's colour rule: blue when (height div 9) = (width div 16),
// both divisions truncating toward zero, else red.
imaging::TColor sizeIndicatorColor(int width, int height);

class TForm14 : public QDialog {
    Q_OBJECT
  public:
    TForm14(platform::Platform& platform, QWidget* owner);
    ~TForm14() override;

    // Shows the window over the whole of the drawing's screen (the platform's
    // drawingScreen()) and returns when it has
    // closed, with its modal result (mrOk after a release or a right press).
    int ShowModal();
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;
    int ModalResult = 0;

    // Screens plugged in or out, or changed, while the window is up: it covers the
    // drawing's screen anew (the primary one where that has gone), its picture
    // unchanged, clipped where it does not fit. Stepped aside for the save
    // dialog, it does so as it comes back.
    void screensChanged();

    // Window events.
    void FormShow();
    // Pointer handlers of Image1; X, Y are picture (= screen) coordinates.
    void Image1MouseDown(Qt::MouseButton Button, int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp(Qt::MouseButton Button, int X, int Y);
    // Copies the selection R to the clipboard and saves it through the dialog.
    void HCOPY();

    static int MIN(int X, int Y) { return imaging::MIN(X, Y); }
    static int MAX(int X, int Y) { return imaging::MAX(X, Y); }

    // Kept from one showing to the next; nothing resets them on showing.
    bool FDrag = false;      // a selection is under way
    imaging::TPoint DownPt;  // the anchor: where the last press was
    imaging::TRect R;        // the selection, normalised; drawn as the rubber band

    TSavePictureDialog SavePictureDialog1;

    // The frozen picture, filling the window.
    vcl::Image* Image1;
    // The size indicator: 幅 and 高 with their values.
    static constexpr int kIndicatorWidth = 129;
    static constexpr int kIndicatorHeight = 25;
    QWidget* Panel1;
    QLabel* Label1;
    QLabel* Panel2;
    QLabel* Label2;
    QLabel* Panel3;
    imaging::TColor indicatorColor() const { return indicatorColor_; }

    // Whether the window is in its modal showing and has not ended it yet.
    bool running() const { return loop_ != nullptr && ModalResult == 0; }
    // Whether the frozen picture has stepped off the screen for the save dialog.
    bool minimised() const { return minimised_; }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void buildSizeIndicator();
    void setIndicatorColor(imaging::TColor c);
    void showSize(int width, int height);
    void drawR();
    void minimise();
    void bringBack();
    // Ends the showing once a handler has set a modal result.
    void endIfDone();
    void saveSelection(imaging::RasterView picture);

    platform::Platform& platform_;
    QEventLoop* loop_ = nullptr;
    bool minimised_ = false;
    bool bringingBack_ = false;
    imaging::TColor indicatorColor_ = imaging::clRed;
};

}  // namespace capture
