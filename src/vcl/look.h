// How the windows' own surfaces look: the program's colours as Qt colours, a widget
// filled with one colour, and the font of the panels' labels and fields.
#pragma once

#include <QColor>
#include <QFont>

#include "imaging/types.h"

class QWidget;

namespace vcl {

QColor toQColor(imaging::TColor c);

// Fills the widget's background with `c`.
void paintBackground(QWidget* w, const QColor& c);
inline void paintBackground(QWidget* w, imaging::TColor c) {
    paintBackground(w, toQColor(c));
}

// Draws the widget's text in `c`.
void setTextColor(QWidget* w, const QColor& c);

// Tahoma, or the sans-serif font the system puts in its place, `pixelHeight` units
// high (pixels at a display scale of 1).
QFont tahoma(int pixelHeight);

}  // namespace vcl
