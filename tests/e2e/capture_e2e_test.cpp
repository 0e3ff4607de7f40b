// The capture road with the real program: a drawing with a chalk stroke, the
// capture button, a region dragged out on the frozen picture, a name typed into
// the save dialog. The file and the clipboard must hold exactly the screen's
// pixels of that region, stroke included; a second save, named without folder or
// extension, lands as JPEG in the folder of the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/session.h"

namespace {

using e2e::Region;
using e2e::Rgb;
using e2e::Shot;
namespace layout = e2e::layout;

const Rgb kRed{255, 0, 0};

// JPEG keeps colour at half resolution (4:2:0), so a busy picture differs in
// colour pixel by pixel even at quality 100; its brightness stays. Pixels whose
// brightness differs by more than `tolerance`, and the mean difference.
int brightnessDifferences(const Shot& picture, const Shot& screen, Region r, int tolerance,
                          double& mean) {
    if (picture.width != r.width || picture.height != r.height) return -1;
    auto luma = [](Rgb p) { return (299 * p.r + 587 * p.g + 114 * p.b) / 1000.0; };
    int count = 0;
    double sum = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const double d =
                std::abs(luma(picture.at(x, y)) - luma(screen.at(r.left + x, r.top + y)));
            sum += d;
            count += d > tolerance ? 1 : 0;
        }
    mean = sum / (r.width * r.height);
    return count;
}

int redPixels(const Shot& s, Region r) {
    return e2e::pixelsOfColour(s, r, kRed);
}

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class Capture : public e2e::Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        char pattern[] = "/tmp/screenchalk-capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        e2e::run({"rm", "-rf", folder});
        Session::TearDown();
    }

    std::string folder;
};

TEST_F(Capture, RegionWithAStrokeGoesToTheClipboardAndToFiles) {
    auto program = startProgram();
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(drawNow(*program));
    Shot overlay;
    ASSERT_TRUE(waitForFrozenScreen(overlay));

    // A red chalk stroke across the region to be saved.
    const Region region{280, 280, 200, 120};
    ASSERT_TRUE(e2e::drag({{300, 300}, {340, 315}, {380, 330}, {420, 345}, {460, 360}}));
    ASSERT_TRUE(e2e::waitFor([&] {
        overlay = display.shot();
        return redPixels(overlay, region) > 100;
    })) << "no stroke: "
        << keepShot(overlay, "stroke");

    ASSERT_TRUE(press(layout::kCapture));
    Shot frozen;
    ASSERT_TRUE(waitForSaveRegionWindow(frozen)) << keepShot(frozen, "save-region");
    // The frozen picture is the overlay 1:1 (apart from the corner's indicator and
    // the capture button's own hint and hover frame).
    EXPECT_EQ(e2e::differencesBetween(frozen, overlay, {200, 0, frozen.width - 200, frozen.height}),
              0)
        << keepShot(frozen, "frozen");

    // Dragged up and to the left: the same rectangle.
    ASSERT_TRUE(e2e::drag({{480, 400}, {400, 350}, {300, 300}, {280, 280}}));
    const std::string bmp = folder + "/shot.bmp";
    saveAs(*program, bmp);
    ASSERT_TRUE(e2e::waitFor([&] { return fileExists(bmp); })) << "no file " << bmp;
    e2e::pause(300);

    const Shot saved = e2e::readPictureFile(bmp);
    EXPECT_EQ(e2e::differencesFromRegion(saved, frozen, region), 0)
        << "the BMP is not the screen's region";
    EXPECT_GT(redPixels(saved, {0, 0, region.width, region.height}), 100);

    // The clipboard, read while the program still runs.
    const std::string png = folder + "/clipboard.png";
    ASSERT_TRUE(e2e::run({"sh", "-c", "xclip -selection clipboard -t image/png -o > " + png}));
    EXPECT_EQ(e2e::differencesFromRegion(e2e::readPictureFile(png), frozen, region), 0)
        << "clipboard";

    // The window has closed; the overlay is back as it was.
    Shot back;
    EXPECT_TRUE(e2e::waitFor([&] {
        back = display.shot();
        return e2e::differencesBetween(back, overlay, {200, 0, back.width - 200, back.height}) == 0;
    })) << keepShot(back, "after-save");

    // Again, a name with neither folder nor extension: JPEG, beside the first file.
    ASSERT_TRUE(press(layout::kCapture));
    ASSERT_TRUE(waitForSaveRegionWindow(frozen));
    const Region second{600, 500, 321, 181};
    ASSERT_TRUE(e2e::drag({{600, 500}, {700, 600}, {921, 681}}));
    saveAs(*program, "second");
    const std::string jpg = folder + "/second.jpg";
    ASSERT_TRUE(e2e::waitFor([&] { return fileExists(jpg); })) << "no file " << jpg;
    e2e::pause(300);
    double mean = 0;
    const int far = brightnessDifferences(e2e::readPictureFile(jpg), frozen, second, 4, mean);
    EXPECT_GE(far, 0) << "not the region's size";
    EXPECT_LT(far, second.width * second.height / 100);
    EXPECT_LT(mean, 1.0);

    ASSERT_TRUE(press(layout::kBack));
    EXPECT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }));
    EXPECT_TRUE(program->running());
}

}  // namespace
