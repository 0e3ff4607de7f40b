// The real program on KWin (scripts/with-wayland with SCREENCHALK_WAYLAND_DESKTOP=kde)
// when KDE's portal answers a screenshot without a picture: it answers 1 whenever
// its picture could not be written (seen with a busy screen on a loaded machine,
// "libpng error: Write Error"; here made sure by taking its Pictures folder away for
// the program's first request). The program asks once more in the next second, and
// the frozen desktop comes; no message.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/input.h"
#include "support/layout.h"
#include "support/process.h"
#include "support/session.h"
#include "support/wait.h"
#include "support/wayland_desktop.h"

namespace {

using e2e::wayland::inClock;
using e2e::wayland::keep;
using e2e::wayland::shot;
namespace layout = e2e::layout;

// The codes of the portal's answers to the program's requests (their tokens start
// with "screenchalk"), in order, as a monitor of the session bus logged them.
std::vector<int> programsAnswers(const std::string& log) {
    std::ifstream in(log);
    std::vector<int> codes;
    std::string line;
    bool ours = false;
    while (std::getline(in, line)) {
        if (line.find("member=Response") != std::string::npos) {
            ours = line.find("/screenchalk") != std::string::npos;
        } else if (ours) {
            std::istringstream words(line);
            std::string type;
            int code = -1;
            if (words >> type >> code && type == "uint32") codes.push_back(code);
            ours = false;
        }
    }
    return codes;
}

TEST(KdePortalRetry, APictureThePortalCouldNotWriteIsAskedForOnceMore) {
    if (e2e::wayland::desktop() != "kde") GTEST_SKIP() << "KDE's portal only";
    const QImage background = e2e::wayland::busyPicture(QSize(1920, 1080));
    e2e::wayland::showBackground(background);
    ASSERT_TRUE(e2e::waitFor([&] { return shot().pixel(777, 555) == background.pixel(777, 555); }))
        << "the background did not show: " << keep(shot(), "retry-background");
    const QImage before = shot();

    e2e::XDisplay display;
    ASSERT_TRUE(display.ok()) << "needs XWayland (run under scripts/with-wayland)";
    e2e::Program program(display);
    ASSERT_TRUE(program.running());
    ASSERT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }))
        << program.describeWindows();
    e2e::pause(1000);

    const std::string log =
        QDir::temp().filePath(QStringLiteral("retry-monitor.log")).toStdString();
    e2e::Process monitor({"dbus-monitor", "--session",
                          "type='signal',interface='org.freedesktop.portal.Request',"
                          "member='Response'"},
                         {}, log);
    ASSERT_TRUE(monitor.started());
    e2e::pause(500);

    // Without its folder the portal cannot write the program's picture.
    const QString pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    ASSERT_TRUE(e2e::click(layout::kDrawNow.x, layout::kDrawNow.y));  // after 100 ms
    ASSERT_TRUE(e2e::waitFor([&] { return !programsAnswers(log).empty(); }, 20000))
        << "the portal did not answer the program";
    // Back at once: the program asks again only once the second of that answer has
    // passed, and KWin takes its picture before the portal writes it.
    ASSERT_TRUE(QDir().mkpath(pictures));
    EXPECT_EQ(programsAnswers(log).front(), 1) << "the portal wrote a picture after all";
    ASSERT_TRUE(e2e::waitFor([&] { return programsAnswers(log).size() >= 2; }, 20000))
        << "the program did not ask once more";
    EXPECT_EQ(programsAnswers(log), (std::vector<int>{1, 0}));
    // The test's own picture only after the program has had its answer.
    e2e::pause(3000);

    QImage s;
    auto frozenDifferences = [&](const QImage& now, int step) {
        int differences = 0;
        for (int y = 0; y < before.height(); y += step)
            for (int x = 0; x + layout::kPanelWidth < before.width(); x += step) {
                if (inClock(x, y, before.width())) continue;
                differences += now.pixel(layout::kPanelWidth + x, y) != before.pixel(x, y);
            }
        return differences;
    };
    ASSERT_TRUE(e2e::waitFor([&] { return frozenDifferences(s = shot(), 17) == 0; }))
        << "the frozen desktop did not appear: " << keep(s, "retry-frozen");
    int smaller = 0;  // a message box, say: the overlay alone covers the screen now
    for (const e2e::ClientWindow& w : program.windows())
        smaller += w.viewable && w.width < display.width();
    EXPECT_EQ(smaller, 0) << program.describeWindows();
    EXPECT_EQ(programsAnswers(log).size(), 2u) << "more requests than one more";

    ASSERT_TRUE(e2e::click(layout::kBack.x, layout::kBack.y));  // 戻る
    EXPECT_TRUE(e2e::waitFor([&] { return program.launcher().has_value(); }));
    EXPECT_TRUE(program.running());
}

}  // namespace
