// The real program on an X11 desktop at twice the size: a 3840 x 2160 screen whose
// root resources say Xft.dpi 192, under compositing window managers. Its user
// interface is twice as large in device pixels (the launcher 100 x 400, the tool
// panel 100 wide, chalk twice as wide), while the frozen picture stays 1:1 with the
// screen and a saved region has the screen's full resolution.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

using e2e::ClientWindow;
using e2e::Region;
using e2e::Rgb;
using e2e::Shot;
namespace layout = e2e::layout;

constexpr Rgb kRed{255, 0, 0};

class TwiceTheSize : public e2e::Session {
  protected:
    TwiceTheSize() : Session(e2e::DisplayScale{2}) {}

    void SetUp() override {
        Session::SetUp();
        char pattern[] = "/tmp/screenchalk-scaled-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        e2e::run({"rm", "-rf", folder});
        Session::TearDown();
    }

    // Red pixels in the column x between the rows top and bottom (exclusive).
    static int redInColumn(const Shot& s, int x, int top, int bottom) {
        return e2e::pixelsOfColour(s, {x, top, 1, bottom - top}, kRed);
    }

    std::string folder;
};

TEST_F(TwiceTheSize, LauncherPanelFrozenPictureAndChalk) {
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value()) << "no launcher of " << scale.px(layout::kLauncherWidth) << " x "
                                  << scale.px(layout::kLauncherHeight)
                                  << " device pixels; the program's windows: "
                                  << program->describeWindows();
    // In the top-left corner, inside the window manager's frame (whose title bar
    // grows with the desktop's font).
    EXPECT_LT(home->x, scale.px(20));
    EXPECT_LT(home->y, scale.px(60));
    EXPECT_TRUE(e2e::waitFor([&] {
        const Shot s = display.shot();
        return e2e::differencesFromKnown(s, home->x, home->y, home->width, home->height) >
                   home->width * home->height / 2 &&
               e2e::differencesFromKnown(s, scale.px(300), 0, s.width - scale.px(300), s.height) ==
                   0;
    })) << "the launcher is not drawn, or something else is on the screen: "
        << keepShot(display.shot(), "launcher");

    // The pencil, at device (50, 50) of the launcher: a drawing at once.
    ASSERT_TRUE(drawNow(*program));
    const int panel = scale.px(layout::kPanelWidth);
    Shot frozen;
    ASSERT_TRUE(waitForFrozenScreen(frozen))
        << "the frozen screen is not the whole known picture " << panel
        << " device pixels right of the panel: "
        << e2e::differencesFromKnown(frozen, 0, 0, frozen.width - panel, frozen.height, panel)
        << " pixels differ (shifted by 50 instead: "
        << e2e::differencesFromKnown(frozen, 0, 0, frozen.width - 50, frozen.height, 50)
        << "); the screen: " << keepShot(frozen, "frozen");
    // The panel: a plain strip below its controls, from the left edge to the picture.
    const Rgb panelColour = frozen.at(scale.px(10), frozen.height - scale.px(20));
    int notPanel = 0;
    for (int y = scale.px(700); y < frozen.height; y += 5)
        for (int x = 0; x < panel; x += 3) notPanel += frozen.at(x, y) == panelColour ? 0 : 1;
    EXPECT_EQ(notPanel, 0) << "the panel is not " << panel
                           << " device pixels wide: " << keepShot(frozen, "panel");

    // A freehand stroke with the left button: red under the pointer's path, and
    // twice the default width across it.
    const int row = scale.px(600), from = scale.px(400), to = scale.px(600);
    std::vector<e2e::Point> path;
    for (int x = from; x <= to; x += (to - from) / 4) path.push_back({x, row});
    ASSERT_TRUE(e2e::drag(path));
    Shot drawn;
    EXPECT_TRUE(e2e::waitFor([&] {
        drawn = display.shot();
        return redInColumn(drawn, (from + to) / 2, row - 40, row + 40) > 0;
    })) << "no chalk: "
        << keepShot(drawn, "chalk");
    int offPath = 0;
    for (int x = from + 10; x < to - 10; x += 10) offPath += drawn.at(x, row) == kRed ? 0 : 1;
    EXPECT_EQ(offPath, 0) << "the chalk does not follow the pointer: " << keepShot(drawn, "path");
    for (int x : {from + 50, (from + to) / 2, to - 50}) {
        EXPECT_EQ(redInColumn(drawn, x, row - 40, row + 40), scale.px(layout::kDefaultChalkWidth))
            << "the chalk's width at x " << x;
    }
    // Nothing beyond the stroke: the picture stays as it was a little above it.
    EXPECT_EQ(e2e::differencesFromKnown(drawn, from - panel, row - 60, to - from, 20, panel), 0);

    // 戻る, the top button of the panel.
    ASSERT_TRUE(press(layout::kBack));
    EXPECT_TRUE(launcherBackAt(*program, *home));
    EXPECT_TRUE(e2e::waitFor([&] {
        const Shot s = display.shot();
        return e2e::differencesFromKnown(s, scale.px(300), 0, s.width - scale.px(300), s.height) ==
               0;
    })) << "the overlay did not go";
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

TEST_F(TwiceTheSize, SavedRegionHasTheScreensFullResolution) {
    auto program = startProgram();
    ASSERT_TRUE(drawNow(*program))
        << "no launcher; the program's windows: " << program->describeWindows();
    Shot overlay;
    ASSERT_TRUE(waitForFrozenScreen(overlay)) << keepShot(overlay, "frozen");

    // The capture button, the panel's lowest: the save-region window over the
    // overlay as it was (its size indicator in the corner, twice as large).
    ASSERT_TRUE(press(layout::kCapture));
    Shot frozen;
    ASSERT_TRUE(waitForSaveRegionWindow(frozen)) << keepShot(frozen, "save-region");
    const int beside = scale.px(200);
    EXPECT_EQ(
        e2e::differencesBetween(frozen, overlay, {beside, 0, frozen.width - beside, frozen.height}),
        0)
        << keepShot(frozen, "save-region-picture");

    // A drag of odd size in device pixels: a region taken at half the resolution
    // and enlarged again could not have it.
    const Region region{601, 403, 777, 321};
    ASSERT_TRUE(e2e::drag({{region.left, region.top},
                           {region.left + 300, region.top + 100},
                           {region.left + region.width, region.top + region.height}}));
    const std::string bmp = folder + "/region.bmp";
    saveAs(*program, bmp);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(e2e::waitFor([&] { return access(bmp.c_str(), F_OK) == 0; })) << "no " << bmp;
    e2e::pause(300);
    const Shot saved = e2e::readPictureFile(bmp);
    EXPECT_EQ(saved.width, region.width);
    EXPECT_EQ(saved.height, region.height);
    EXPECT_EQ(e2e::differencesFromRegion(saved, frozen, region), 0)
        << "the file is not the screen's region pixel for pixel";

    // The window has closed; the overlay is back as it was.
    Shot back;
    EXPECT_TRUE(e2e::waitFor([&] {
        back = display.shot();
        return e2e::differencesBetween(back, overlay,
                                       {beside, 0, back.width - beside, back.height}) == 0;
    })) << keepShot(back, "after-save");

    ASSERT_TRUE(press(layout::kBack));
    EXPECT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }))
        << "the launcher did not come back";
    EXPECT_TRUE(program->endsWhenLauncherCloses());
}

// A desktop's panel at 2x, twice as high in device pixels as at 1x (GNOME's top
// bar 64, Plasma's panel 88): the launcher in the corner the window manager leaves
// free, the overlay over the panel, the panel frozen as it was beside the tool
// panel of 100 device pixels.
TEST_F(TwiceTheSize, TheOverlayCoversTheDesktopsPanel) {
    struct Dock {
        const char* edge;
        bool alongTop;
        int height;
    };
    for (const Dock dock : {Dock{"top", true, scale.px(32)}, Dock{"bottom", false, scale.px(44)}}) {
        SCOPED_TRACE(std::string("a panel along the ") + dock.edge + " edge");
        expectOverlayCoversPanel(dock.alongTop, dock.height);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
