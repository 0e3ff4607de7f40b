// The capture road with the real program: a drawing with a chalk stroke, the
// capture button, a region dragged out on the frozen picture, a name typed into
// the save dialog. The file and the clipboard must hold exactly the screen's
// pixels of that region, stroke included; a second save, named without folder or
// extension, lands as JPEG in the folder of the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/session.h"

namespace {

using e2e::ClientWindow;
using e2e::Rgb;
using e2e::Shot;

// Where the overlay's capture button lies (its tool panel is at the screen's left).
constexpr e2e::Point kCaptureButton{25, 586};
constexpr e2e::Point kBackButton{25, 21};
const Rgb kRed{255, 0, 0};

// Any picture file, read through ImageMagick (a reader of our own files that is
// not ours), as 8-bit RGB.
Shot readPicture(const std::string& path) {
    Shot out;
    const std::string ppm = path + ".ppm";
    if (!e2e::run({"convert", path, "-depth", "8", "ppm:" + ppm})) return out;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0) return {};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (Rgb& p : out.pixels) {
        unsigned char c[3];
        in.read(reinterpret_cast<char*>(c), 3);
        p = {c[0], c[1], c[2]};
    }
    std::remove(ppm.c_str());
    return in ? out : Shot{};
}

struct Region {
    int left, top, width, height;
};

// Pixels of `picture` that differ from the region of `screen` by more than `tolerance`
// in a channel, and the largest mean difference of a channel.
int differences(const Shot& picture, const Shot& screen, Region r, int tolerance = 0,
                double* meanDifference = nullptr) {
    if (picture.width != r.width || picture.height != r.height) return -1;
    int count = 0;
    long long sum = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const Rgb a = picture.at(x, y), b = screen.at(r.left + x, r.top + y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            sum += d;
            count += d > tolerance ? 1 : 0;
        }
    if (meanDifference) *meanDifference = static_cast<double>(sum) / (r.width * r.height);
    return count;
}

// Pixels that differ between two shots of the screen within the region.
int changedPixels(const Shot& a, const Shot& b, Region r) {
    int n = 0;
    for (int y = r.top; y < r.top + r.height; ++y)
        for (int x = r.left; x < r.left + r.width; ++x) n += a.at(x, y) == b.at(x, y) ? 0 : 1;
    return n;
}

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
    int n = 0;
    for (int y = r.top; y < r.top + r.height; ++y)
        for (int x = r.left; x < r.left + r.width; ++x) n += s.at(x, y) == kRed ? 1 : 0;
    return n;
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

    // The save-region window is up: its size indicator (red at first) in the
    // screen's top-left corner, the frozen picture elsewhere.
    bool waitForSaveRegionWindow(Shot& shot) {
        return e2e::waitFor([&] {
            shot = display.shot();
            return shot.at(1, 1) == kRed && shot.at(127, 23) == kRed;
        });
    }

    // The save dialog: a window of the program, on the screen, smaller than it.
    std::optional<ClientWindow> saveDialog(e2e::Program& program) {
        for (const ClientWindow& w : program.windows())
            if (w.viewable && w.width > 300 && w.height > 200 && w.width < display.width())
                return w;
        return std::nullopt;
    }

    // Types a name into the save dialog and presses Return.
    void saveAs(e2e::Program& program, const std::string& name) {
        std::optional<ClientWindow> dialog;
        ASSERT_TRUE(e2e::waitFor([&] { return (dialog = saveDialog(program)).has_value(); }))
            << "no save dialog";
        // The name field has the focus once the dialog is active.
        e2e::xdotool({"windowfocus", "--sync", std::to_string(dialog->id)});
        e2e::pause(200);
        ASSERT_TRUE(e2e::type(name));
        ASSERT_TRUE(e2e::key("Return"));
    }

    std::string folder;
};

TEST_F(Capture, RegionWithAStrokeGoesToTheClipboardAndToFiles) {
    auto program = startProgram();
    ASSERT_TRUE(program->started());
    const std::optional<ClientWindow> launcher = program->launcher();
    ASSERT_TRUE(launcher.has_value());
    ASSERT_TRUE(e2e::click(launcher->x + 25, launcher->y + 25));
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

    ASSERT_TRUE(e2e::click(kCaptureButton.x, kCaptureButton.y));
    Shot frozen;
    ASSERT_TRUE(waitForSaveRegionWindow(frozen)) << keepShot(frozen, "save-region");
    // The frozen picture is the overlay 1:1 (apart from the corner's indicator and
    // the capture button's own hint and hover frame).
    EXPECT_EQ(changedPixels(frozen, overlay, {200, 0, frozen.width - 200, frozen.height}), 0)
        << keepShot(frozen, "frozen");

    // Dragged up and to the left: the same rectangle.
    ASSERT_TRUE(e2e::drag({{480, 400}, {400, 350}, {300, 300}, {280, 280}}));
    const std::string bmp = folder + "/shot.bmp";
    saveAs(*program, bmp);
    ASSERT_TRUE(e2e::waitFor([&] { return fileExists(bmp); })) << "no file " << bmp;
    e2e::pause(300);

    const Shot saved = readPicture(bmp);
    EXPECT_EQ(differences(saved, frozen, region), 0) << "the BMP is not the screen's region";
    EXPECT_GT(redPixels(saved, {0, 0, region.width, region.height}), 100);

    // The clipboard, read while the program still runs.
    const std::string png = folder + "/clipboard.png";
    ASSERT_TRUE(e2e::run({"sh", "-c", "xclip -selection clipboard -t image/png -o > " + png}));
    EXPECT_EQ(differences(readPicture(png), frozen, region), 0) << "clipboard";

    // The window has closed; the overlay is back as it was.
    Shot back;
    EXPECT_TRUE(e2e::waitFor([&] {
        back = display.shot();
        return changedPixels(back, overlay, {200, 0, back.width - 200, back.height}) == 0;
    })) << keepShot(back, "after-save");

    // Again, a name with neither folder nor extension: JPEG, beside the first file.
    ASSERT_TRUE(e2e::click(kCaptureButton.x, kCaptureButton.y));
    ASSERT_TRUE(waitForSaveRegionWindow(frozen));
    const Region second{600, 500, 321, 181};
    ASSERT_TRUE(e2e::drag({{600, 500}, {700, 600}, {921, 681}}));
    saveAs(*program, "second");
    const std::string jpg = folder + "/second.jpg";
    ASSERT_TRUE(e2e::waitFor([&] { return fileExists(jpg); })) << "no file " << jpg;
    e2e::pause(300);
    double mean = 0;
    const int far = brightnessDifferences(readPicture(jpg), frozen, second, 4, mean);
    EXPECT_GE(far, 0) << "not the region's size";
    EXPECT_LT(far, second.width * second.height / 100);
    EXPECT_LT(mean, 1.0);

    ASSERT_TRUE(e2e::click(kBackButton.x, kBackButton.y));
    EXPECT_TRUE(e2e::waitFor([&] { return program->launcher().has_value(); }));
    EXPECT_TRUE(program->running());
}

}  // namespace
