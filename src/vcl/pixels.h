// Two kinds of positions. Controls live in Qt's units, which the desktop's scale
// factor s makes s device pixels each, as in every Qt program. Pictures live in
// device pixels: one raster pixel is one pixel of the screen at every scale. These
// helpers convert between the two the way Qt itself lays widgets into a window's
// backing store: an edge at unit u lies on device pixel qRound(u * s).
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

class QWidget;

namespace vcl {

// The device pixel ratio (scale factor) of the screen a widget is on; 1 where it
// cannot be told.
double pixelRatio(const QWidget* w);

// An edge, a point or a size in units as device pixels.
int toDevice(int units, double s);
QPoint toDevice(QPoint units, double s);
QSize toDevice(QSize units, double s);
// A rectangle's edges in units as device pixels.
QRect toDevice(const QRect& units, double s);

// The device pixel under a position given in units (a pointer's position).
QPoint deviceAt(QPointF units, double s);
// A point in device pixels as a position in units.
QPointF toUnits(QPoint device, double s);

// The smallest rectangle in units whose device pixels (by toDevice) cover `device`.
QRect unitsCovering(const QRect& device, double s);

}  // namespace vcl
