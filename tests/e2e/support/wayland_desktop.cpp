/*
 * Looks at the desktop and changes it through tools run as child processes, choosing between them
 * by the name desktop() reads from the environment. Under sway pictures come from grim and the
 * background goes through swaymsg; on the other desktops both go through the portal and a window
 * of the test's own. A test usually pairs the calls: a picture before, a change, a picture after,
 * then differences() or coversExactly() on the two. differences() leaves out what changes by
 * itself, as inClock() and inWorkspaceButtons() tell it, while coversExactly() leaves nothing out.
 */
#include "wayland_desktop.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input.h"
#include "picture_window.h"
#include "portal_shot.h"
#include "session.h"
#include "wait.h"

namespace e2e::wayland {

std::string desktop() {
    const char* name = std::getenv("SCREENCHALK_WAYLAND_DESKTOP");
    // An empty variable counts as unset: both mean sway.
    return name != nullptr && *name != '\0' ? name : "sway";
}

int workAreaTop() {
    return desktop() == "gnome" ? 32 : 0;
}

std::string outputName(int index) {
    const char* names = std::getenv("SCREENCHALK_WAYLAND_OUTPUTS");
    // Skipping empty parts makes an unset variable an empty list instead of a list with one empty
    // name.
    const QStringList list = QString::fromUtf8(names != nullptr ? names : "")
                                 .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (index >= 0 && index < list.size()) return list.at(index).toStdString();
    // The fallback counts from 1: with "WL-1 WL-2" set, index 1 gives WL-2, and index 2 falls
    // through to HEADLESS-3.
    return "HEADLESS-" + std::to_string(index + 1);
}

std::optional<Output> output() {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-t"), QStringLiteral("get_outputs"), QStringLiteral("-r")});
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitCode() != 0) return std::nullopt;
    const QJsonArray outputs = QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array();
    // Output that is no JSON array parses to an empty array and ends here too.
    if (outputs.size() != 1) return std::nullopt;
    const QJsonObject o = outputs.first().toObject();
    const QJsonObject mode = o.value(QStringLiteral("current_mode")).toObject();
    return Output{QSize(mode.value(QStringLiteral("width")).toInt(),
                        mode.value(QStringLiteral("height")).toInt()),
                  o.value(QStringLiteral("scale")).toDouble()};
}

QImage shot() {
    if (desktop() != "sway") return portalShot();
    static int count = 0;
    // The counter gives each picture of this process a file of its own, which is removed once it
    // is loaded.
    const std::string file = "/tmp/wayland-e2e-" + std::to_string(++count) + ".png";
    if (std::system(("grim " + file).c_str()) != 0) return {};
    QImage image(QString::fromStdString(file));
    QFile::remove(QString::fromStdString(file));
    // RGB32 has an opaque alpha throughout, so comparing pixel() values compares colours alone. A
    // null image stays null.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage outputShot(const std::string& output) {
    // The file is named after the output, so the next picture of that output overwrites it.
    const std::string file = "/tmp/output-shot-" + output + ".png";
    if (std::system(("grim -o " + output + " " + file).c_str()) != 0) return {};
    QImage image(QString::fromStdString(file));
    return image.convertToFormat(QImage::Format_RGB32);
}

bool inWorkspaceButtons(int x, int y) {
    return y < 40 && x < 200;
}

int differences(const QImage& now, const QImage& before, int dx, int step, bool buttonsToo) {
    if (now.size() != before.size()) return -1;
    int n = 0;
    // `step` must be positive for the loops to end, and `dx` must not be negative, because x + dx
    // is bounded only on the right.
    for (int y = 0; y < before.height(); y += step)
        for (int x = 0; x + dx < before.width(); x += step) {
            // Either picture may have the clock at its end of the pair. With sway, 1920 pixels and
            // dx = 100, x = 1550 lies left of the clock, but its partner 1650 is past 1620 and so
            // inside it: the pair is skipped.
            if (inClock(x, y, before.width()) || inClock(x + dx, y, before.width())) continue;
            if (buttonsToo && (inWorkspaceButtons(x, y) || inWorkspaceButtons(x + dx, y))) continue;
            n += now.pixel(x + dx, y) != before.pixel(x, y);
        }
    return n;
}

std::string keep(const QImage& image, const std::string& name) {
    const char* kept = std::getenv("SCREENCHALK_WAYLAND_KEPT");
    const std::string file = name + ".png";
    const std::string path = std::string(kept != nullptr ? kept : "/tmp") + "/" + file;
    // A failed write is told in the returned text, so the caller's message still says what
    // happened.
    if (!image.save(QString::fromStdString(path))) return "(could not write " + path + ")";
    return kept != nullptr ? "/tmp/screenchalk-wayland-kept/" + file + " after the run" : path;
}

void showBackground(const QImage& picture) {
    if (desktop() != "sway") {
        // RGB32 holds one 32-bit word per pixel, which the cast below relies on.
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        showPictureWindow(reinterpret_cast<const std::uint32_t*>(rgb.constBits()), rgb.width(),
                          rgb.height(), static_cast<int>(rgb.bytesPerLine()));
        return;
    }
    static int count = 0;
    // A new name each time: sway's background helper is told a file, not a picture.
    const std::string file = "/tmp/wayland-e2e-background-" + std::to_string(++count) + ".png";
    picture.save(QString::fromStdString(file));
    std::system(("swaymsg -q output " + outputName(0) + " bg " + file + " fill").c_str());
}

QImage busyPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Tiles of 97 x 61 pixels, of which every fifth along a row or column is the busy one:
            // (0, 0) gives 0 and is busy, (97, 0) gives 1 and is a smooth gradient with an 8-pixel
            // checker in its blue.
            const int band = (x / 97 + y / 61) % 5;
            image.setPixel(x, y,
                           band == 0 ? qRgb((x * 13) & 0xFF, (y * 29) & 0xFF, (x ^ y) & 0xFF)
                                     : qRgb((x * 255) / 1919, (y * 255) / 1079,
                                            ((x / 8 + y / 8) % 2) ? 200 : 40));
        }
    return image;
}

bool inClock(int x, int y, int width, double scale) {
    // Read once: the desktop of the first call holds for the rest of the process.
    static const std::string name = desktop();
    if (name == "gnome") return y < 32 * scale;
    // KWin paints its own pointer into its pictures, and xdotool (which moves
    // XWayland's) never moves it from the output's centre.
    if (name == "kde")
        return x >= 880 * scale && x < 1050 * scale && y >= 510 * scale && y < 590 * scale;
    // At width 1920 and scale 1 the corner starts at x = 1620 and is 40 high; at width 3840 and
    // scale 2 it starts at 3240 and is 80 high.
    return y < 40 * scale && x >= width - 300 * scale;
}

bool coversExactly(const QImage& now, const QImage& before, QRect r, bool shadowed) {
    // With `r` inside both pictures, the pixel reads along its edges stay in range.
    if (now.size() != before.size() || !QRect(QPoint(0, 0), now.size()).contains(r)) return false;
    int edge = 0, past = 0;
    // QRect's right() and bottom() are the last column and row inside, so right + 1 is the first
    // column past the window.
    const int right = r.right(), bottom = r.bottom();
    for (int y = r.top(); y <= bottom; ++y) {
        edge += (now.pixel(r.left(), y) != before.pixel(r.left(), y)) +
                (now.pixel(right, y) != before.pixel(right, y));
        // A window that ends at the output's border has nothing past it to compare.
        if (right + 1 < now.width()) past += now.pixel(right + 1, y) != before.pixel(right + 1, y);
    }
    for (int x = r.left(); x <= right; ++x) {
        edge += (now.pixel(x, r.top()) != before.pixel(x, r.top())) +
                (now.pixel(x, bottom) != before.pixel(x, bottom));
        if (bottom + 1 < now.height())
            past += now.pixel(x, bottom + 1) != before.pixel(x, bottom + 1);
    }
    // The corners are counted by both loops, so the full count is 2 * (width + height): for 100 x
    // 50 that is 300, of which 285 must differ. The slack is for edge pixels that happen to have
    // the background's colour.
    return edge >= 0.95 * 2 * (r.width() + r.height()) && (shadowed || past == 0);
}

QRect xMonitor(const std::string& name) {
    FILE* pipe = popen("xrandr --listmonitors", "r");
    if (pipe == nullptr) return {};
    char line[512];
    QRect place;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        if (text.find(" " + name) == std::string::npos) continue;
        int w = 0, h = 0, x = 0, y = 0, wmm = 0, hmm = 0;
        const std::size_t at = text.find(": ");
        // In " 0: +*eDP-1 1920/340x1080/190+0+0  eDP-1" the first space after the flagged name
        // comes just before the geometry. The numbers are width/mm x height/mm + x + y, so this
        // gives a place of 1920 x 1080 at (0, 0).
        const std::size_t geometry = text.find(' ', at + 2);
        if (std::sscanf(text.c_str() + geometry + 1, "%d/%dx%d/%d+%d+%d", &w, &wmm, &h, &hmm, &x,
                        &y) == 6)
            place = QRect(x, y, w, h);
    }
    pclose(pipe);
    return place;
}

bool moveLauncher(Program& program, int x, int y) {
    const auto launcher = program.launcher();
    if (!launcher) return false;
    if (!e2e::xdotool(
            {"windowmove", std::to_string(launcher->id), std::to_string(x), std::to_string(y)}))
        return false;
    // The launcher is looked up anew at each poll, since the move may take effect after xdotool
    // has ended.
    return e2e::waitFor([&] {
        const auto now = program.launcher();
        return now && now->x == x && now->y == y;
    });
}

}  // namespace e2e::wayland
