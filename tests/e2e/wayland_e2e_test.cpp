// The real program on a Wayland desktop (run under scripts/with-wayland: sway with
// a bar and its clock, XWayland, the screenshot portal; or GNOME Shell or KWin with
// their own portal backends), driven as a person would:
// the launcher in its corner, a start with the pointer, the frozen desktop beside
// the tool panel pixel for pixel, keys reaching the overlay's fields, a chalk
// stroke, the save-region window over the whole output and a region of it saved, a
// cut-out placed, turned and stamped, 戻る. The later
// grabs read the portal's picture while it is written.
// The compositor's own screenshot tool (grim) is the reference for every pixel; on
// GNOME and KDE, which have none for other programs, the portal's own picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/session.h"
#include "support/wayland_desktop.h"

namespace {

using e2e::wayland::inClock;
using e2e::wayland::keep;
using e2e::wayland::shot;
namespace layout = e2e::layout;

constexpr int kPanel = layout::kPanelWidth;  // left of the frozen picture

const bool kSway = e2e::wayland::desktop() == "sway";

// The portal of GNOME and KDE takes one request after the other, and KDE names its
// pictures by the second: the test's own pictures wait until the program has had
// its answer.
void afterTheProgramsGrab() {
    if (!kSway) e2e::pause(3000);
}

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Keys for the program's focused window: sway takes them from wtype (xdotool's are
// mapped wrongly there); GNOME Shell and KWin offer no such tool, and there XWayland
// hands xdotool's keys to its own clients.
void typeText(const std::string& text) {
    ASSERT_TRUE(kSway ? sh("wtype -s 300 '" + text + "'")
                      : sh("xdotool type --delay 30 '" + text + "'"));
}
void pressKey(const std::string& key) {
    ASSERT_TRUE(kSway ? sh("wtype -s 300 -k " + key) : sh("xdotool key " + key));
}

void click(int x, int y) {
    ASSERT_TRUE(e2e::click(x, y));
}

void click(e2e::Point p) {
    click(p.x, p.y);
}

// Whether the launcher covers exactly its 50 x 200 pixels at the work area's
// top-left corner of `before` (on GNOME with the shell's shadow around it).
bool launcherInCorner(const QImage& s, const QImage& before) {
    return e2e::wayland::coversExactly(
        s, before,
        QRect(0, e2e::wayland::workAreaTop(), layout::kLauncherWidth, layout::kLauncherHeight),
        e2e::wayland::desktop() == "gnome");
}

// Pixels of the overlay's picture area that differ from the desktop as it was.
int frozenDifferences(const QImage& s, const QImage& before, int step = 1) {
    int differences = 0;
    for (int y = 0; y < before.height(); y += step)
        for (int x = 0; x + kPanel < before.width(); x += step) {
            if (inClock(x, y, before.width())) continue;
            differences += s.pixel(kPanel + x, y) != before.pixel(x, y);
        }
    return differences;
}

TEST(WaylandEndToEnd, FreezesTheDesktopThroughThePortalAndGoesBack) {
    const QImage background = e2e::wayland::busyPicture(QSize(1920, 1080));
    e2e::wayland::showBackground(background);
    ASSERT_TRUE(e2e::waitFor([&] { return shot().pixel(777, 555) == background.pixel(777, 555); }))
        << "the background did not show: " << keep(shot(), "wayland-e2e-background");
    const QImage before = shot();
    ASSERT_EQ(before.size(), QSize(1920, 1080));

    e2e::XDisplay display;
    ASSERT_TRUE(display.ok()) << "needs XWayland (run under scripts/with-wayland)";
    e2e::Program program(display);
    ASSERT_TRUE(program.running());
    QImage s;
    ASSERT_TRUE(e2e::waitFor([&] { return launcherInCorner(s = shot(), before); }))
        << "the launcher is not exactly in the top-left corner: " << keep(s, "wayland-e2e-launcher")
        << " " << keep(before, "wayland-e2e-before");

    click(layout::kDrawNow.x, layout::kDrawNow.y + e2e::wayland::workAreaTop());  // after 100 ms
    afterTheProgramsGrab();
    ASSERT_TRUE(e2e::waitFor([&] { return frozenDifferences(s = shot(), before, 17) == 0; }))
        << "the frozen desktop did not appear beside the panel";
    // Every pixel, the bar and the launcher's corner included: the launcher had
    // stepped aside, and the overlay covers the bar.
    const int differences = frozenDifferences(s, before);
    EXPECT_EQ(differences, 0) << "the frozen picture differs from the desktop: "
                              << keep(s, "wayland-e2e-frozen") << " "
                              << keep(before, "wayland-e2e-before");
    // The panel covers the output's left edge from top to bottom.
    int panelLikeDesktop = 0;
    for (int y = 0; y < before.height(); y += 3)
        panelLikeDesktop += s.pixel(1, y) == before.pixel(1, y);
    EXPECT_LT(panelLikeDesktop, 5);

    // Keys reach the overlay's fields: the pen width field (線の太さ) takes a digit.
    // (Only sway's compositor takes keys from another program, through wtype.)
    int chalkWidth = layout::kDefaultChalkWidth;
    if (kSway) {
        const QRect field(2, 315, 47, 26);
        const QImage fieldBefore = s.copy(field);
        click(20, 328);
        ASSERT_TRUE(sh("wtype -s 300 -k End -k BackSpace 9"));
        EXPECT_TRUE(e2e::waitFor([&] { return shot().copy(field) != fieldBefore; }, 5000))
            << "typing did not change the field";
        chalkWidth = 9;
    }

    // A left-button drag over the picture draws red chalk, as wide as typed.
    ASSERT_TRUE(
        sh("xdotool mousemove 400 600 sleep 0.1 mousedown 1 sleep 0.1 mousemove 450 600 "
           "sleep 0.1 mousemove 520 600 sleep 0.1 mousemove 600 600 sleep 0.1 mouseup 1"));
    const QRgb red = qRgb(255, 0, 0);
    auto redRows = [&](const QImage& image, int x) {
        int rows = 0;
        for (int y = 580; y < 620; ++y) rows += image.pixel(x, y) == red;
        return rows;
    };
    EXPECT_TRUE(e2e::waitFor([&] {
        s = shot();
        return redRows(s, 500) > 0;
    })) << "no chalk";
    EXPECT_EQ(redRows(s, 500), chalkWidth) << "the chalk is not as wide as typed";
    EXPECT_EQ(s.pixel(500, 570), before.pixel(500 - kPanel, 570)) << "the chalk spilled";

    // The capture button freezes the overlay once more, through the portal, into the
    // save-region window over the whole output: its size box sits at the output's very
    // corner, over the bar, and around it lies the overlay as it was.
    const QImage overlay = shot();
    const QRgb boxRed = qRgb(255, 0, 0);
    click(layout::kCapture);  // キャプチャー
    afterTheProgramsGrab();
    ASSERT_TRUE(e2e::waitFor([&] {
        s = shot();
        return s.pixel(1, 1) == boxRed && s.pixel(127, 23) == boxRed;
    })) << "the save-region window did not cover the output";
    int beside = 0;
    for (int y = 0; y < overlay.height(); y += 3)
        for (int x = kPanel; x < overlay.width(); x += 3) {
            if (inClock(x, y, overlay.width()) || (x < 129 && y < 25)) continue;
            beside += s.pixel(x, y) != overlay.pixel(x, y);
        }
    EXPECT_EQ(beside, 0) << "the save-region window does not show the overlay as it was: "
                         << keep(s, "wayland-e2e-save-region");
    // A region dragged out on it is saved under a typed name (BMP): the file holds the
    // overlay's pixels of that region, and the overlay is back.
    const QRect region(600, 400, 200, 120);
    ASSERT_TRUE(
        sh("xdotool mousemove 600 400 sleep 0.1 mousedown 1 sleep 0.1 mousemove 700 450 "
           "sleep 0.1 mousemove 800 520 sleep 0.1 mouseup 1"));
    std::optional<e2e::ClientWindow> dialog;
    ASSERT_TRUE(e2e::waitFor([&] { return (dialog = program.saveDialog()).has_value(); }))
        << "no save dialog: " << program.describeWindows();
    e2e::xdotool({"windowfocus", "--sync", std::to_string(dialog->id)});
    e2e::pause(300);
    const QString saved = QDir::home().filePath(QStringLiteral("region.bmp"));
    typeText(saved.toStdString());
    pressKey("Return");
    ASSERT_TRUE(e2e::waitFor([&] { return QFile::exists(saved); }))
        << "no file " << saved.toStdString() << ": " << keep(shot(), "wayland-e2e-save-dialog");
    e2e::pause(300);
    const QImage file = QImage(saved).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(file, s.copy(region))
        << "the file is not the region: " << keep(file, "wayland-e2e-region");
    QFile::remove(saved);
    ASSERT_TRUE(e2e::waitFor([&] { return shot().pixel(1, 1) != boxRed; }))
        << "the save-region window did not close";

    // A cut-out, cut and placed (its corner 50 px left of the press); then a colour
    // button stamps: the screen as shown, read through the portal again, becomes the
    // picture, so everything in it lies 50 px further right (the panel's own picture
    // included; its left part, where the pointer pressed, is left out).
    click(layout::kCut);  // 切り取り
    ASSERT_TRUE(
        sh("xdotool mousemove 380 280 sleep 0.1 mousedown 1 sleep 0.1 mousemove 450 300 "
           "sleep 0.1 mousemove 520 320 sleep 0.1 mouseup 1"));
    // What the overlay shows there, away from the chalk: the desktop as it was, moved
    // beside the panel. (A shot of the screen right after the release may still hold
    // the rubber band's frame: the desktop takes its pictures when it can.)
    auto frozen = [&](int x, int y) { return before.pixel(x - kPanel, y); };
    click(850, 600);
    ASSERT_TRUE(e2e::waitFor([&] {
        s = shot();
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 140; x += 3)
                if (s.pixel(800 + x, 600 + y) != frozen(380 + x, 280 + y)) return false;
        return true;
    })) << "the cut-out is not at (800, 600): "
        << keep(s, "wayland-e2e-placed");
    // Its menu with a right press; 右回転 is the third item. Turned by 30 degrees it is
    // larger than the cut and reaches below it.
    const QImage placed = s;
    ASSERT_TRUE(sh("xdotool mousemove 810 610 sleep 0.1 click 3"));
    e2e::pause(500);
    for (const char* key : {"Down", "Down", "Down", "Return"}) pressKey(key);
    auto belowTheCut = [&](const QImage& now) {
        int changed = 0;
        for (int y = 640; y < 660; ++y)
            for (int x = 800; x < 940; ++x) changed += now.pixel(x, y) != placed.pixel(x, y);
        return changed;
    };
    // Its corners show the picture beneath, not the cut's cream, once it is drawn.
    auto cornerShowsThePicture = [&](const QImage& now) {
        for (int y = 600; y < 603; ++y)
            for (int x = 800; x < 803; ++x)
                if (now.pixel(x, y) != frozen(x, y)) return false;
        return true;
    };
    ASSERT_TRUE(e2e::waitFor([&] {
        s = shot();
        return belowTheCut(s) > 100 && cornerShowsThePicture(s);
    })) << "the cut-out did not turn: "
        << keep(s, "wayland-e2e-turned");
    const QImage beforeStamp = shot();
    click(layout::kWhiteButton);  // 白
    afterTheProgramsGrab();
    auto stampedDifferences = [&](const QImage& now, int step) {
        int differences = 0;
        for (int y = 0; y < beforeStamp.height(); y += step)
            for (int x = kPanel; x + kPanel < beforeStamp.width(); x += step) {
                if (inClock(x, y, beforeStamp.width())) continue;
                differences += now.pixel(kPanel + x, y) != beforeStamp.pixel(x, y);
            }
        return differences;
    };
    ASSERT_TRUE(e2e::waitFor([&] { return stampedDifferences(s = shot(), 17) == 0; }))
        << "the stamp did not take the screen as shown: " << keep(s, "wayland-e2e-stamped") << " "
        << keep(beforeStamp, "wayland-e2e-before-stamp");
    const int stamped = stampedDifferences(s, 1);
    EXPECT_EQ(stamped, 0) << keep(s, "wayland-e2e-stamped");

    click(layout::kBack);  // 戻る
    ASSERT_TRUE(e2e::waitFor([&] {
        s = shot();
        return launcherInCorner(s, before) && s.pixel(500, 500) == before.pixel(500, 500) &&
               s.pixel(10, 600) == before.pixel(10, 600);
    })) << "the launcher did not come back";
    EXPECT_TRUE(program.running());
    // Without a title bar, the launcher's own 閉じる (a right click on the pencil)
    // ends the program, also with the desktop's sound service holding the beeps it
    // played.
    const e2e::Point pencil{layout::kDrawNow.x, layout::kDrawNow.y + e2e::wayland::workAreaTop()};
    ASSERT_TRUE(e2e::click(pencil.x, pencil.y, 3));
    e2e::pause(500);
    ASSERT_TRUE(e2e::click(pencil.x + 30, pencil.y + 12));
    EXPECT_TRUE(program.ends(10000)) << keep(shot(), "wayland-e2e-close-menu");
}

}  // namespace
