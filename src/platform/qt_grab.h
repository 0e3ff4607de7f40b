// The screen grab through Qt (QScreen::grabWindow of one whole screen), for Qt
// platforms without direct X11 access.
#pragma once

#include <QImage>
#include <QPoint>

#include "imaging/raster.h"

class QScreen;

namespace platform {

// Copies the pixels at (left, top), in the desktop's device pixels, into `into`
// (already sized). Only the given screen (the primary one where none is given) is
// read; everything else comes out black. Returns false when there is no Qt
// application or screen, or the grab fails.
bool grabWithQt(int left, int top, imaging::Raster& into);
bool grabWithQt(QScreen* screen, int left, int top, imaging::Raster& into);

// Copies the pixels at (left, top) of a picture of the screen whose pixel (0, 0)
// lies at `origin` (device pixels) into `into` (already sized); whatever the
// picture does not cover comes out black. The alpha of a 32-bit picture is ignored.
void copyScreenImage(QImage image, QPoint origin, int left, int top, imaging::Raster& into);

}  // namespace platform
