// The desktop's own picture of its screen through the screenshot portal: on GNOME
// and KDE, whose compositors offer no tool like grim to other programs, the
// reference for what the screen shows.
#pragma once

#include <QImage>

namespace e2e::wayland {

// The screen now (RGB32) as the portal hands it out, its file removed; a null
// image when the portal refuses or does not answer within `timeoutMs`. Makes a
// QCoreApplication when none exists. KDE names its pictures by the second: a shot
// there waits for the next second after the last one, so that two never share a
// file.
QImage portalShot(int timeoutMs = 20000);

}  // namespace e2e::wayland
