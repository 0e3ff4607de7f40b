// The capture road with the real program: a drawing with a chalk stroke, the
// capture button, a region dragged out on the frozen picture, a name typed into
// the save dialog. The file and the clipboard must hold exactly the screen's
// pixels of that region, stroke included; a second save, named without folder or
// extension, lands as JPEG in the folder of the first. A name ending in .png
// gives a PNG file of exactly those pixels, read back by libpng; a name whose
// ending is no type of the program's is explained in a message and asked for
// again, and nothing is written for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/png_file.h"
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

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The program's error message: its own window titled エラー.
std::optional<e2e::ClientWindow> errorMessage(e2e::Program& program) {
    for (const e2e::ClientWindow& w : program.windows())
        if (w.viewable && w.netWmName == std::string("エラー")) return w;
    return std::nullopt;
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

TEST_F(Capture, PngByItsEndingAfterAnEndingOfNoTypeIsExplained) {
    auto program = startProgram();
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(drawNow(*program));
    Shot overlay;
    ASSERT_TRUE(waitForFrozenScreen(overlay));

    // Rows of 257 pixels: 771 bytes, not a whole number of 4-byte words, so a
    // writer that mixes up a row's pixels with its padding shows.
    const Region region{333, 211, 257, 143};
    ASSERT_TRUE(e2e::drag({{340, 230}, {420, 300}, {500, 260}, {580, 340}}));
    ASSERT_TRUE(e2e::waitFor([&] {
        overlay = display.shot();
        return redPixels(overlay, region) > 100;
    })) << "no stroke: "
        << keepShot(overlay, "stroke");

    ASSERT_TRUE(press(layout::kCapture));
    Shot frozen;
    ASSERT_TRUE(waitForSaveRegionWindow(frozen)) << keepShot(frozen, "save-region");
    ASSERT_TRUE(e2e::drag({{333, 211}, {450, 300}, {590, 354}}));

    // .gif is no type of ours: a message, then the dialog again, and no file.
    saveAs(*program, folder + "/region.gif");
    std::optional<e2e::ClientWindow> message;
    ASSERT_TRUE(e2e::waitFor([&] { return (message = errorMessage(*program)).has_value(); }))
        << "no message; the program's windows: " << program->describeWindows();
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{}) << "written for an unknown ending";
    ASSERT_TRUE(e2e::xdotool({"windowfocus", "--sync", std::to_string(message->id)}));
    e2e::pause(200);
    ASSERT_TRUE(e2e::key("Return"));
    ASSERT_TRUE(e2e::waitFor([&] { return !errorMessage(*program).has_value(); }))
        << "the message stays";

    // The dialog comes again, in the folder of the name given; the name is corrected
    // to one ending in .png, typed alone.
    std::optional<e2e::ClientWindow> dialog;
    ASSERT_TRUE(e2e::waitFor([&] { return (dialog = program->saveDialog()).has_value(); }))
        << "no save dialog after the message; the program's windows: "
        << program->describeWindows();
    ASSERT_TRUE(e2e::xdotool({"windowfocus", "--sync", std::to_string(dialog->id)}));
    e2e::pause(200);
    ASSERT_TRUE(e2e::key("ctrl+a"));
    ASSERT_TRUE(e2e::type("region.png"));
    ASSERT_TRUE(e2e::key("Return"));
    const std::string png = folder + "/region.png";
    ASSERT_TRUE(e2e::waitFor([&] { return fileExists(png); })) << "no file " << png;
    ASSERT_TRUE(e2e::waitFor([&] { return !program->saveDialog().has_value(); }));

    const e2e::PngFile saved = e2e::readPngFile(png);
    ASSERT_EQ(saved.error, "");
    EXPECT_EQ(saved.bitDepth, 8);
    EXPECT_EQ(saved.colourType, 2) << "not plain RGB (PNG_COLOR_TYPE_RGB)";
    EXPECT_EQ(e2e::differencesFromRegion(saved.picture, frozen, region), 0)
        << "the PNG is not the screen's region: " << keepShot(saved.picture, "png") << " "
        << keepShot(frozen, "frozen");
    EXPECT_GT(redPixels(saved.picture, {0, 0, region.width, region.height}), 100);
    // Nothing else was left in the folder on the way (a .gif, a temporary file).
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"region.png"});

    ASSERT_TRUE(press(layout::kBack));
    EXPECT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }));
    EXPECT_TRUE(program->running());
}

}  // namespace
