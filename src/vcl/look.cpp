/*
 * Converts the program's colours for Qt and recolours single widgets through a changed copy of
 * their palette, which leaves the other colour roles as they were.
 */
#include "vcl/look.h"

#include <QPalette>
#include <QWidget>

namespace vcl {

QColor toQColor(imaging::TColor c) {
    return QColor(imaging::redOf(c), imaging::greenOf(c), imaging::blueOf(c));
}

void paintBackground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    // Without this flag a plain child widget would not paint its Window colour.
    w->setAutoFillBackground(true);
}

void setTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

QFont tahoma(int pixelHeight) {
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelHeight);
    return f;
}

}  // namespace vcl
