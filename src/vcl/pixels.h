// Every position and size the program works with is in device pixels. With Qt's
// own scaling off they equal Qt's units, except where the platform itself has a
// device pixel ratio (a high-density screen): these helpers convert there.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace vcl {

// The device pixel ratio of the primary screen (1 on an ordinary display).
double pixelRatio();

// Device pixels to Qt units, and back.
int toUnits(int devicePixels);
QPoint toUnits(QPoint devicePixels);
QSize toUnits(QSize devicePixels);
QRect toUnits(const QRect& devicePixels);
int toPixels(int units);
QPoint toPixels(QPoint units);
QPoint toPixels(QPointF units);

// Places a widget at a position and size given in device pixels.
void setPixelGeometry(QWidget* w, int left, int top, int width, int height);

}  // namespace vcl
