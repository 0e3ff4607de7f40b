// A window's caption, as its title bar and the desktop's task list show it.
#pragma once

#include <QString>

class QWidget;

namespace vcl {

// Sets the caption of a top-level window. An empty caption stays empty: Qt would
// show the application's name instead, in the title bar and in task lists, so
// there the window system's title is cleared after Qt has set it, and again
// whenever Qt makes the native window anew or shows it.
void setCaption(QWidget* window, const QString& caption);

}  // namespace vcl
