// A lesson's worth of drawings in one run of the real program: 200 times the whole
// road (draw, strokes in two colours undone and redone with the keys, a cut-out
// placed, enlarged and turned, a region captured and saved as JPEG or BMP, back).
// In every other drawing each undo and redo is checked on the screen (an undo
// brings back the pixels shot before the stroke, a redo the stroke); in the others
// the keys come in one burst and only the end is checked. Nothing may crash, every
// saved file must be whole, and the program's memory after the last drawing must
// stay within 10 % of what it was after the tenth. Long: run with scripts/test --soak.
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
using e2e::Shot;

using namespace e2e::layout;  // the panel's buttons, at scale 1 as here

int drawings() {
    const char* n = std::getenv("SCREENCHALK_SOAK_DRAWINGS");
    return n != nullptr ? std::max(11, std::atoi(n)) : 200;
}

// Resident memory of a process in kB (VmRSS), 0 when it cannot be read.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class Soak : public e2e::Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        char pattern[] = "/tmp/screenchalk-soak-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        e2e::run({"rm", "-rf", folder});
        Session::TearDown();
    }

    // One whole drawing; the name of the file it saved.
    void drawing(e2e::Program& program, const ClientWindow& home, int n, std::string& saved) {
        ASSERT_TRUE(e2e::click(home.x + 25, home.y + 25));
        Shot s;
        ASSERT_TRUE(waitForFrozenScreen(s)) << "drawing " << n;
        const Shot frozen = s;
        // Strokes: red freehand, then blue.
        ASSERT_TRUE(e2e::drag({{300, 300}, {360, 320}, {420, 300}}, 1, 20));
        ASSERT_TRUE(press(kBlueButton));
        Shot red;
        ASSERT_TRUE(strokeShows({303, 300}, {255, 0, 0}, red)) << "drawing " << n;
        ASSERT_TRUE(e2e::drag({{300, 400}, {360, 420}, {420, 400}}, 1, 20));
        ASSERT_TRUE(press(kRedButton));
        Shot both;
        ASSERT_TRUE(strokeShows({303, 400}, {0, 0, 255}, both)) << "drawing " << n;
        if (n % 2 == 1) {
            // Each key checked: undo brings back what was there before the stroke.
            ASSERT_TRUE(keyBrings("ctrl+z", red, kBlueStroke))
                << "undo of the blue stroke, drawing " << n << ": "
                << keepShot(display.shot(), "undo-blue");
            ASSERT_TRUE(keyBrings("ctrl+y", both, kBlueStroke))
                << "redo, drawing " << n << ": " << keepShot(display.shot(), "redo-blue");
            ASSERT_TRUE(keyBrings("ctrl+z", red, kBlueStroke)) << "drawing " << n;
            ASSERT_TRUE(keyBrings("ctrl+z", frozen, kRedStroke))
                << "undo of the red stroke, drawing " << n << ": "
                << keepShot(display.shot(), "undo-red");
            ASSERT_TRUE(keyBrings("ctrl+shift+z", red, kRedStroke)) << "drawing " << n;
            ASSERT_TRUE(keyBrings("ctrl+y", both, kBlueStroke)) << "drawing " << n;
        } else {
            // The same keys in one burst; the strokes must end as drawn.
            ASSERT_TRUE(e2e::xdotool({"key", "--delay", "15", "ctrl+z", "ctrl+y", "ctrl+z",
                                      "ctrl+z", "ctrl+shift+z", "ctrl+y"}));
        }
        ASSERT_TRUE(showsPicture(both)) << "the strokes after undo and redo, drawing " << n << ": "
                                        << keepShot(display.shot(), "redone");
        // A cut-out around them, placed, enlarged and turned from its menu.
        ASSERT_TRUE(press(kCut));
        ASSERT_TRUE(e2e::drag({{280, 280}, {350, 350}, {440, 440}}, 1, 20));
        ASSERT_TRUE(e2e::click(900, 300));
        e2e::pause(100);
        ASSERT_TRUE(e2e::click(870, 320, 3));  // on the cut-out, whose corner is at (850, 300)
        e2e::pause(250);
        ASSERT_TRUE(e2e::xdotool({"key", "Down", "Return"}));  // 拡大
        e2e::pause(150);
        const Shot placed = display.shot();
        ASSERT_TRUE(e2e::click(870, 320, 3));
        e2e::pause(250);
        ASSERT_TRUE(e2e::xdotool({"key", "Down", "Down", "Down", "Return"}));  // 右回転
        // Turned by 30 degrees, it reaches below where it lay.
        ASSERT_TRUE(e2e::waitFor([&] {
            const Shot now = display.shot();
            int changed = 0;
            for (int y = 470; y < 510; ++y)
                for (int x = 850; x < 1000; ++x) changed += now.at(x, y) == placed.at(x, y) ? 0 : 1;
            return changed > 100;
        })) << "the cut-out did not turn, drawing "
            << n << ": " << keepShot(display.shot(), "turn");
        // A region of the annotated screen, saved.
        Shot annotated;
        ASSERT_TRUE(e2e::waitFor([&] {
            annotated = display.shot();
            return e2e::differencesBetween(annotated, display.shot(), picture(annotated)) == 0;
        }));
        ASSERT_TRUE(press(kCapture));
        ASSERT_TRUE(waitForSaveRegionWindow(s)) << "no save-region window, drawing " << n;
        ASSERT_TRUE(e2e::drag({{250, 250}, {600, 500}, {1000, 700}}, 1, 20));
        const std::string name = "drawing" + std::to_string(n) + (n % 2 == 0 ? ".jpg" : ".bmp");
        saved = folder + "/" + name;
        // The first name with its folder; the dialog then opens in that folder, and
        // the others are typed as names alone, as a person does.
        saveAs(program, n == 1 ? saved : name, 5);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(e2e::waitFor([&] { return fileExists(saved); })) << saved;
        ASSERT_TRUE(e2e::waitFor([&] { return !program.saveDialog().has_value(); }));
        // The save-region window has gone when the overlay shows as before it.
        ASSERT_TRUE(showsPicture(annotated)) << "the overlay is not back after saving, drawing "
                                             << n << ": " << keepShot(display.shot(), "after-save");
        e2e::pause(200);
        ASSERT_TRUE(press(kBack));
        ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }))
            << "no launcher after drawing " << n
            << "; the program's windows: " << program.describeWindows();
        e2e::pause(200);
    }

    // Where the two strokes lie (with the chalk's half width around them).
    static constexpr e2e::Region kRedStroke{290, 290, 140, 40};
    static constexpr e2e::Region kBlueStroke{290, 390, 140, 40};
    // The picture a person sees: right of the panel and of where its buttons' hints
    // may show.
    static e2e::Region picture(const Shot& s) { return {200, 0, s.width - 200, s.height}; }

    // Waits until the stroke shows `colour` at `on` and the screen has settled (two
    // shots in a row agree); `now` is that shot. `on` lies next to where the stroke
    // began: the toolkit may merge the moves between, and the stroke is then one
    // straight segment.
    bool strokeShows(e2e::Point on, e2e::Rgb colour, Shot& now) {
        Shot last;
        return e2e::waitFor([&] {
            now = display.shot();
            const bool same = !last.empty() && now.at(on.x, on.y) == colour &&
                              e2e::differencesBetween(now, last, picture(now)) == 0;
            last = now;
            return same;
        });
    }
    // Whether the picture is `want` again (waiting for it), exactly.
    bool showsPicture(const Shot& want) {
        return e2e::waitFor([&] {
            const Shot now = display.shot();
            return e2e::differencesBetween(now, want, picture(want)) == 0;
        });
    }
    // Presses `keys`; whether the stroke's area then shows `want` again and the
    // whole picture follows.
    bool keyBrings(const std::string& keys, const Shot& want, e2e::Region stroke) {
        if (!e2e::key(keys)) return false;
        const bool area = e2e::waitFor(
            [&] { return e2e::differencesBetween(display.shot(), want, stroke) == 0; });
        return area && showsPicture(want);
    }

    std::string folder;
};

TEST_F(Soak, ALessonOfDrawings) {
    auto program = startProgram();
    const std::optional<ClientWindow> home = program->launcher();
    ASSERT_TRUE(home.has_value());
    const int total = drawings();
    long afterTenth = 0;
    std::vector<std::string> files;
    for (int n = 1; n <= total; ++n) {
        std::string saved;
        drawing(*program, *home, n, saved);
        if (HasFatalFailure()) {
            std::fprintf(stderr, "soak: stopped at drawing %d: %s\n", n,
                         keepShot(display.shot(), "stopped").c_str());
            return;
        }
        ASSERT_TRUE(program->running()) << "drawing " << n;
        files.push_back(saved);
        if (n == 10) afterTenth = residentKb(program->pid());
        if (n % 20 == 0) {
            std::fprintf(stderr, "soak: %d drawings, resident %ld kB\n", n,
                         residentKb(program->pid()));
        }
    }
    const long afterLast = residentKb(program->pid());
    std::fprintf(stderr,
                 "soak: resident after the 10th drawing %ld kB, after the %dth %ld kB (%+.1f %%)\n",
                 afterTenth, total, afterLast, 100.0 * (afterLast - afterTenth) / afterTenth);
    ASSERT_GT(afterTenth, 0);
    EXPECT_LE(afterLast, afterTenth * 11 / 10) << "memory grew from one drawing to the next";
    // Every file whole: a reader that is not ours decodes it to the region's size.
    for (const std::string& f : files) {
        EXPECT_TRUE(
            e2e::run({"sh", "-c", "identify -regard-warnings " + f + " | grep -q ' 750x450 '"}))
            << f;
    }
}

}  // namespace
