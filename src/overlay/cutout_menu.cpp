// The cut-out's menu (拡大, 縮小, 右回転, 左回転, 左右反転, 上下反転) and the picture
// steps behind it. Each step makes its result before it touches the cut-out: when
// it fails (a side that truncates to 0, a picture too large to make), the error is
// reported and the cut-out keeps its picture, size and place.
#include <QIcon>
#include <cmath>
#include <cstdint>

#include "imaging/error_texts.h"
#include "imaging/mirror.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"
#include "numbers.h"
#include "tform25.h"
#include "vcl/pixels.h"
#include "vcl/vanish.h"

namespace overlay {

void TForm25::buildMenu() {
    PopupMenu1 = new vcl::VanishingMenu(this);
    auto item = [this](const char* caption, const char* picture) {
        return PopupMenu1->addAction(QIcon(QString::fromUtf8(picture)), QString::fromUtf8(caption));
    };
    N1 = item("拡大", ":/menu/enlarge.svg");
    N2 = item("縮小", ":/menu/shrink.svg");
    N3 = item("右回転", ":/menu/rotate_right.svg");
    N6 = item("左回転", ":/menu/rotate_left.svg");
    N4 = item("左右反転", ":/menu/mirror_lr.svg");
    N5 = item("上下反転", ":/menu/mirror_tb.svg");
}

void TForm25::runChosenMenuItem() {
    QAction* chosen = chosenMenuItem_;
    chosenMenuItem_ = nullptr;
    if (chosen == N1) N1Click();
    if (chosen == N2) N2Click();
    if (chosen == N3) N3Click();
    if (chosen == N6) N6Click();
    if (chosen == N4) N4Click();
    if (chosen == N5) N5Click();
}

void TForm25::KAKUDAI(long double K) {
    KESU = 1;
    // The layer's own size, which equals its picture's whenever it holds one.
    const QRect g = Image3->pixelGeometry();
    const long double W = K * static_cast<long double>(g.width());
    const long double H = K * static_cast<long double>(g.height());
    // Truncation toward zero must land in a 32-bit side; a factor that leaves that
    // range is refused before anything is made.
    constexpr long double kLimit = 2147483648.0L;
    if (!(std::fabs(W) < kLimit) || !(std::fabs(H) < kLimit)) {
        throw imaging::Error(imaging::texts::kFactorTooLarge);
    }
    imaging::Raster scaled = imaging::BitmapResize_Bilinear(
        Image3->picture(), static_cast<int>(std::trunc(W)), static_cast<int>(std::trunc(H)));
    Image3->setPicture(std::move(scaled));
}

void TForm25::KAITEN(long double K) {
    KESU = 1;
    imaging::Raster working = Image3->picture();
    imaging::Rotate(working, static_cast<double>(K));
    Image3->setPicture(std::move(working));
}

// The cut-out is turned over in its own memory: the same pixels as a new mirrored
// raster would hold, with nothing to allocate.
void TForm25::SAYU() {
    imaging::mirrorLeftRightInPlace(Image3->picture());
    Image3->pictureChanged();
}

void TForm25::JOUGE() {
    imaging::mirrorTopBottomInPlace(Image3->picture());
    Image3->pictureChanged();
}

long double TForm25::menuMagnification() {
    const std::optional<long double> k = readReal(SpinEdit1->text());
    if (!k) {
        SpinEdit1->setText(QStringLiteral("1"));
        return 1;
    }
    if (*k < 1) {
        SpinEdit1->setValue(1);
        return 1;
    }
    return *k;
}

void TForm25::N1Click() {
    PPBAI = menuMagnification();
    KAKUDAI(PPBAI);
    XYFLG = false;
}

void TForm25::N2Click() {
    PPBAI = menuMagnification();
    KAKUDAI(1.0L / PPBAI);
    XYFLG = false;
}

void TForm25::rotateBy(long double sign) {
    // The turned picture's cream corners lie where its bottom-left pixel is: a
    // transparent layer leaves them out.
    Image3->setTransparent(true);
    if (const std::optional<long double> angle = readReal(SpinEdit2->text())) {
        PPKAKU = *angle;
    } else {
        PPKAKU = 0;
        SpinEdit2->setText(QStringLiteral("30"));
    }
    KAITEN(sign * PPKAKU);
    XYFLG = false;
}

void TForm25::N3Click() {
    rotateBy(1);
}

void TForm25::N6Click() {
    rotateBy(-1);
}

void TForm25::N4Click() {
    SAYU();
    XYFLG = false;
}

void TForm25::N5Click() {
    JOUGE();
    XYFLG = false;
}

// Whatever is typed, the field holds an integer of at least 1 (a text with no
// integer reads as the minimum, 0).
void TForm25::SpinEdit1Change() {
    if (SpinEdit1->value() <= 0) SpinEdit1->setValue(1);
}

}  // namespace overlay
