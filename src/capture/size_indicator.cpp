// The size indicator in the top-left corner: 幅 and 高 with the selection's width
// and height, on red, or on blue when the two are in a 16:9 ratio by whole
// divisions.
#include <QLabel>

#include "capture/tform14.h"
#include "vcl/look.h"

namespace capture {

imaging::TColor sizeIndicatorColor(int width, int height) {
    return height / 9 == width / 16 ? imaging::clBlue : imaging::clRed;
}

void TForm14::buildSizeIndicator() {
    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, kIndicatorWidth, kIndicatorHeight);
    setIndicatorColor(imaging::clRed);

    auto caption = [this](const char* text, int left) {
        auto* l = new QLabel(QString::fromUtf8(text), Panel1);
        vcl::setTextColor(l, vcl::toQColor(imaging::clYellow));
        l->setGeometry(left, 8, 12, 13);
        return l;
    };
    auto value = [this](int left) {
        auto* v = new QLabel(Panel1);
        v->setAlignment(Qt::AlignCenter);
        v->setFrameStyle(QFrame::Panel | QFrame::Raised);
        vcl::setTextColor(v, Qt::black);
        vcl::paintBackground(v, imaging::clWhite);
        v->setGeometry(left, 4, 45, 18);
        return v;
    };
    Label1 = caption("幅", 4);
    Panel2 = value(18);
    Label2 = caption("高", 68);
    Panel3 = value(80);
    Panel1->raise();
}

void TForm14::setIndicatorColor(imaging::TColor c) {
    indicatorColor_ = c;
    vcl::paintBackground(Panel1, c);
}

void TForm14::showSize(int width, int height) {
    Panel2->setText(QString::number(width));
    Panel3->setText(QString::number(height));
    setIndicatorColor(sizeIndicatorColor(width, height));
}

}  // namespace capture
