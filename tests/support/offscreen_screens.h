// Screens plugged in, unplugged and changed while a window test runs, on Qt's
// offscreen platform: its configuration (the same as its configuration file's,
// {"screens": [{"name", "x", "y", "width", "height", "logicalDpi", "dpr"}...]}) is
// replaced at run time, and Qt adds, removes and changes its QScreens and sends
// their signals just as it does for a real monitor.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace testing_support {

// One screen as the configuration lists it.
QJsonObject offscreenScreen(const QString& name, int x, int y, int width, int height,
                            double dpr = 1.0);

// The screens now; an empty array away from the offscreen platform.
QJsonArray offscreenScreens();

// Replaces the screens (a screen keeps its identity by its name) and handles the
// events that follow. False away from the offscreen platform.
bool setOffscreenScreens(const QJsonArray& screens);

// Puts back the screens that were there when it was made, the same one primary.
class RestoreScreens {
  public:
    RestoreScreens() : saved_(offscreenScreens()) {}
    ~RestoreScreens();
    RestoreScreens(const RestoreScreens&) = delete;
    RestoreScreens& operator=(const RestoreScreens&) = delete;

  private:
    QJsonArray saved_;
};

}  // namespace testing_support
