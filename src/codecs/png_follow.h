// Reads the PNG file that a screenshot portal writes while it is still being
// written. The portal answers only once the file is complete, and most of its time
// goes into compressing the picture; following the file as it grows leaves only
// its last part to read after the answer, instead of the whole picture while the
// desktop is still busy with the screenshot (bench/wayland_freeze_bench measures
// the freeze against the bare portal request).
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <chrono>
#include <memory>

#include "imaging/raster.h"

namespace codecs {

class PngFollower {
  public:
    // Starts following `path` on a thread of its own: only a file that appears
    // under that name from now on is read (one already there may be an older
    // picture, and is left alone). The picture must fit a screen of `expected` size
    // (PictureRows::fits: a scaled output's picture is reduced to it); its pixel
    // (0, 0) lies at `origin` and its pixels at (left, top) go into `into`,
    // black where it does not reach, as readScreenPicture puts them. Nobody else
    // may touch `into` until finish() or the destructor has returned.
    PngFollower(const QString& path, QSize expected, QPoint origin, int left, int top,
                imaging::Raster& into);
    ~PngFollower();  // stops following and waits for the thread
    PngFollower(const PngFollower&) = delete;
    PngFollower& operator=(const PngFollower&) = delete;

    const QString& path() const;
    // The size of the picture read (its device pixels), once finish() said true.
    QSize pictureSize() const;

    // The writer has finished (the portal answered with this file): reads what is
    // left of it, waiting at most `wait`, and stops. True when the whole picture,
    // every check passed, is in `into`; otherwise the caller reads the file anew
    // (`into` may then hold part of the picture).
    bool finish(std::chrono::milliseconds wait);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace codecs
