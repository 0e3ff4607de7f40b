// A picture of the screen in a file (what the desktop's screenshot portal hands
// out), read into a raster.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include "imaging/raster.h"

namespace platform {

struct ScreenPictureRead {
    enum class Outcome { Read, Unreadable, WrongSize };
    Outcome outcome = Outcome::Unreadable;
    QSize size;  // the picture's size, when it could be told
};

// Reads the picture in `file`, which must fit a screen of `expected` size (that size,
// or the device pixels of an output scaled by a factor, which are reduced to it by
// area averaging, see codecs::PictureRows) and whose pixel (0, 0) lies at `origin`
// on the screen, and copies its pixels at (left, top) into `into` (already sized);
// whatever the picture does not cover comes out black. An 8-bit PNG (what portals
// write) is decoded row by row straight into the raster, with no picture-sized
// buffer between; anything else goes through Qt's image reader. On failure the
// pixels of `into` are unspecified. Never throws: memory that runs out makes the
// picture unreadable.
ScreenPictureRead readScreenPicture(const QString& file, QSize expected, QPoint origin, int left,
                                    int top, imaging::Raster& into);

}  // namespace platform
