#include "tform25.h"

#include <QKeyEvent>
#include <QPalette>
#include <QShowEvent>
#include <algorithm>

#include "imaging/raster_memory.h"
#include "platform/platform.h"
#include "vcl/full_screen.h"
#include "vcl/look.h"
#include "vcl/pixels.h"

namespace overlay {

using imaging::TColor;
using vcl::SpeedButton;
using Style = vcl::SpeedButton::Style;

using vcl::paintBackground;
using vcl::tahoma;

TForm25::TForm25(platform::Platform& platform, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      platform_(platform) {
    setModal(true);
    paintBackground(this, imaging::clCream);
    buildLayers();
    buildPanel();
    buildMenu();
    // The panel is a window of its own in front of the layers.
    Panel1->raise();
    connectPalette();
    connectStrokes();
    connectCutOut();
    vcl::onScreensChanged(this, [this] { screensChanged(); });
}

TForm25::~TForm25() = default;

void TForm25::buildLayers() {
    Image2 = new vcl::Image(this);
    Image1 = new vcl::Image(this);
    Image3 = new vcl::Image(this);
    Image1->setTransparent(true);
    Image1->setUnderlay(Image2);
    Image3->setTransparent(true);
    Image3->setAutoSize(true);
    // Its stored place and size, like the panel, grow with the display's scale; the
    // layout keeps them at the scale of the screen the overlay is on.
    Image3->setPixelGeometry(storedCutOutPlace());
    laidOutPanel_ = panelDeviceWidth();
    Image3->setCursor(Qt::DragMoveCursor);
    Image3->hide();
}

void TForm25::buildPanel() {
    Panel1 = new QWidget(this);
    paintBackground(Panel1, palette().color(QPalette::Midlight));

    auto button = [](QWidget* parent, Style style, const char* hint, const char* picture, int left,
                     int top, int width, int height, int pw, int ph) {
        auto* b = new SpeedButton(parent, style, QString::fromUtf8(hint),
                                  QString::fromUtf8(picture), pw, ph);
        b->setGeometry(left, top, width, height);
        return b;
    };
    auto label = [this](const char* caption, int left, int top, int width, int height) {
        auto* l = new QLabel(QString::fromUtf8(caption), Panel1);
        l->setFont(tahoma(11));
        l->setGeometry(left, top, width, height);
        return l;
    };
    auto spin = [this](int minValue, int maxValue, int step, int value, int left, int top) {
        auto* s = new vcl::SpinEdit(Panel1, minValue, maxValue, step, value);
        s->setFont(tahoma(13));
        s->setGeometry(left, top, 47, 26);
        return s;
    };

    SpeedButton1 =
        button(Panel1, Style::Raised, "戻る", ":/overlay/back.svg", 2, 1, 46, 41, 36, 36);
    SpeedButton14 = button(Panel1, Style::Flat, "直線/曲線", ":/overlay/line_straight.svg", 2, 48,
                           46, 30, 40, 24);
    SpeedButton15 =
        button(Panel1, Style::Flat, "直線/曲線", ":/overlay/line_free.svg", 2, 48, 46, 30, 40, 24);
    SpeedButton2 =
        button(Panel1, Style::Flat, "赤", ":/overlay/chalk_red.svg", 2, 82, 46, 30, 40, 24);
    SpeedButton3 =
        button(Panel1, Style::Flat, "青", ":/overlay/chalk_blue.svg", 2, 116, 46, 30, 40, 24);
    SpeedButton4 =
        button(Panel1, Style::Flat, "黄", ":/overlay/chalk_yellow.svg", 2, 151, 46, 30, 40, 24);
    SpeedButton5 =
        button(Panel1, Style::Flat, "白", ":/overlay/chalk_white.svg", 2, 185, 46, 30, 40, 24);
    SpeedButton6 =
        button(Panel1, Style::Flat, "黒", ":/overlay/chalk_black.svg", 2, 221, 46, 30, 40, 24);

    Panel2 = new QWidget(Panel1);
    Panel2->setToolTip(QString::fromUtf8("今のチョーク色"));
    Panel2->setGeometry(2, 257, 48, 30);
    setIndicatorColor(imaging::clRed);
    // Two pixels in, so that the indicator's colour shows as a strip on its left.
    SpeedButton9 =
        button(Panel2, Style::Flat, "透明化", ":/overlay/transparent.svg", 2, 0, 46, 30, 40, 24);

    Label3 = label("線の太さ", 4, 296, 42, 13);
    SpinEdit3 = spin(1, 100, 1, 5, 2, 315);
    SpeedButton8 = button(Panel1, Style::Flat, "グレーの透明色で消す", ":/overlay/eraser.svg", 2,
                          347, 46, 36, 40, 30);
    SpeedButton7 =
        button(Panel1, Style::Flat, "再表示", ":/overlay/show_again.svg", 2, 385, 46, 36, 40, 30);
    Label1 = label("拡大倍率", 2, 427, 48, 13);
    SpinEdit1 = spin(0, 10, 1, 1, 2, 446);
    Label2 = label("回転角度", 4, 478, 48, 13);
    SpinEdit2 = spin(-360, 360, 5, 30, 2, 497);
    SpeedButton10 =
        button(Panel1, Style::Flat, "切り取り", ":/overlay/cut.svg", 2, 529, 46, 38, 40, 30);
    SpeedButton11 =
        button(Panel1, Style::Flat, "選択解除", ":/overlay/deselect.svg", 2, 529, 46, 36, 40, 30);
    SpeedButton12 = button(Panel1, Style::Flat, "イメージクリア", ":/overlay/image_clear.svg", 2,
                           529, 46, 36, 40, 30);
    SpeedButton11->hide();
    SpeedButton12->hide();
    SpeedButton13 = button(Panel1, Style::Flat, "キャプチャー", ":/overlay/capture.svg", 2, 568, 46,
                           36, 40, 30);

    // Holds the keyboard focus while the overlay is up, out of sight left of the
    // panel, so that no visible control looks focused.
    Edit1 = new QLineEdit(QStringLiteral("Edit1"), Panel1);
    Edit1->setGeometry(-88, 488, 84, 21);

    // Undo and redo reach the overlay also from the fields, which would take the
    // keys for their own text (undo.cpp).
    for (QLineEdit* field : Panel1->findChildren<QLineEdit*>()) field->installEventFilter(this);

    SpeedButton1->OnClick = [this] { SpeedButton1Click(); };
    SpeedButton13->OnClick = [this] { SpeedButton13Click(); };
}

void TForm25::setIndicatorColor(TColor c) {
    indicatorColor_ = c;
    paintBackground(Panel2, c);
}

int TForm25::ShowModal() {
    vcl::coverDrawingScreen(this, platform_);
    layOut();
    return exec();
}

bool TForm25::fitToScreen() {
    const bool placed = vcl::fitToScreen(this, platform_.drawingScreen());
    // A hidden window gets its resize event only when shown: lay the panel out now.
    layOut();
    return placed;
}

void TForm25::layOut() {
    const double s = vcl::pixelRatio(this);
    Panel1->setGeometry(0, 0, kPanelWidth, height());
    // The picture starts on the device pixel where the panel ends and goes on 1:1
    // to the window's right edge.
    const QSize device = vcl::toDevice(size(), s);
    const int panel = panelDeviceWidth();
    const QRect area(panel, 0, std::max(0, device.width() - panel), device.height());
    Image2->setPixelGeometry(area);
    Image1->setPixelGeometry(area);
    // Chalk looks as wide at every scale.
    Image1->canvas().setPenScale(s);

    // The cut-out layer is measured from the panel too. When the drawing moves to a
    // screen of another scale, a layer still at its stored place takes the stored
    // place at the new scale (a cut not yet put down keeps its own size); one that
    // has been put down stays over the picture pixels it covers: the picture moves
    // right by as much as the panel grew, and the layer with it. Either way its
    // widget is laid out anew, or it would cover the device pixels of its place at
    // the old scale and take the pointer there.
    QRect place = Image3->pixelGeometry();
    if (panel != laidOutPanel_) {
        if (!cutOutPlaced_) {
            const QRect stored = storedCutOutPlace();
            place = Image3->picture().empty() ? stored : QRect(stored.topLeft(), place.size());
        } else {
            place.translate(panel - laidOutPanel_, 0);
        }
    }
    Image3->setPixelGeometry(place);
    laidOutPanel_ = panel;
}

void TForm25::screensChanged() {
    if (!isVisible()) return;
    // The drawing's screen, or the primary one once it has gone; held from now on,
    // so that a screen of the old name plugged in again does not take the grabs
    // away from the screen the drawing is on.
    const platform::ScreenPlace screen = platform_.drawingScreen();
    platform_.setDrawingScreen(screen.name);
    if (screen.empty()) return;
    if (geometry() == screen.units && this->screen() == platform::screenNamed(screen.name)) return;
    vcl::coverDrawingScreen(this, platform_);
    layOut();
}

int TForm25::panelDeviceWidth() const {
    return vcl::toDevice(kPanelWidth, vcl::pixelRatio(this));
}

QRect TForm25::storedCutOutPlace() const {
    return vcl::toDevice(kCutOutPlace, vcl::pixelRatio(this));
}

void TForm25::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    layOut();
}

void TForm25::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TForm25::drawTransparentColorMarker() {
    vcl::Canvas& c = Image1->canvas();
    c.setPenWidth(CSPENS);
    // One row below the raster's last: on the screen it was frozen on, the layer's
    // height. A drawing moved to a screen of another height keeps its raster, and
    // the marker stays in that raster's corner.
    const int h =
        !Image1->picture().empty() ? Image1->picture().height() : Image1->pixelGeometry().height();
    // Six pixels either side of the corner, as wide as the pen at the display's scale.
    const int reach = vcl::toDevice(6, c.penScale());
    c.moveTo(-reach, h);
    Image1->pictureChanged(c.lineTo(reach, h));
}

void TForm25::FormShow() {
    KESU = 1;
    silverMarker();
    setChalk(imaging::clRed);

    XYFLG = false;
    RFLG = false;
    RFLG2 = false;

    Image3->picture().clear();
    Image3->pictureChanged();
    Image3->hide();

    SpeedButton10->show();
    SpeedButton11->hide();
    SpeedButton12->hide();

    SpeedButton14->setVisible(PREFLG);
    SpeedButton15->setVisible(!PREFLG);

    Edit1->setFocus();
    startHistory();
}

void TForm25::FormClose() {
    startHistory();  // the drawing's steps go with it
    Image3->picture().clear();
    Image3->pictureChanged();
    // Between drawings the program holds no picture memory beyond its layers.
    imaging::releaseSpareRasterMemory();
    vcl::Image::releasePaintBuffer();
}

void TForm25::SpeedButton1Click() {
    if (restoreLauncher_) restoreLauncher_();
    close();
}

void TForm25::done(int result) {
    if (isVisible()) FormClose();
    QDialog::done(result);
}

void TForm25::keyPressEvent(QKeyEvent* e) {
    // Undo and redo only (undo.cpp): Escape must not close the overlay, Return must
    // not press a button. Keys typed into the fields never get here.
    eventFilter(this, e);
    e->accept();
}

}  // namespace overlay
