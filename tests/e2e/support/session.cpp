#include "session.h"

#include <cstdlib>

namespace e2e {

std::string programPath() {
    const char* other = std::getenv("SCREENCHALK_E2E_BINARY");
    return other != nullptr ? other : SCREENCHALK_BINARY;
}

Program::Program(XDisplay& display, const std::vector<std::string>& extraEnv)
    : display_(display), process_({programPath()}, extraEnv) {}

Program::~Program() {
    if (process_.endedBySignal()) ADD_FAILURE() << "the program " << process_.howItEnded();
}

std::optional<ClientWindow> Program::launcher() {
    for (const ClientWindow& w : windows()) {
        if (w.viewable && w.width == 50 && w.height == 200) return w;
    }
    return std::nullopt;
}

void Session::SetUp() {
    ASSERT_TRUE(display.ok()) << "needs a display (run under scripts/with-xvfb)";
    std::string error;
    ASSERT_TRUE(windowManagerFromEnvironment(wmKind, error)) << error;
    display.showKnownPicture();
    wm = std::make_unique<WindowManager>(display, wmKind);
    ASSERT_TRUE(wm->start(error)) << error;
    // Under a compositing manager the desktop is painted from the background
    // pixmap: the known picture must still be exactly what the screen shows.
    Shot s;
    ASSERT_TRUE(waitFor([&] {
        s = display.shot();
        return differencesFromKnown(s, 0, 0, s.width, s.height) == 0;
    })) << "the known picture is not on the screen under "
        << nameOf(wmKind) << " (" << differencesFromKnown(s, 0, 0, s.width, s.height)
        << " pixels differ)";
}

void Session::TearDown() {
    wm.reset();
}

std::unique_ptr<Program> Session::startProgram(const std::vector<std::string>& extraEnv) {
    auto program = std::make_unique<Program>(display, extraEnv);
    EXPECT_TRUE(program->started()) << programPath();
    EXPECT_TRUE(waitFor([&] { return program->launcher().has_value(); }))
        << "the launcher did not come up";
    return program;
}

bool Session::waitForFrozenScreen(Shot& shot, int timeoutMs) {
    return waitFor(
        [&] {
            shot = display.shot();
            return !shot.empty() &&
                   differencesFromKnown(shot, 0, 0, shot.width - 50, shot.height, 50) == 0;
        },
        timeoutMs);
}

std::string Session::keepShot(const Shot& shot, const std::string& what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/screenchalk-e2e-" +
                             (test != nullptr ? test->name() : "test") + "-" + nameOf(wmKind) +
                             "-" + what + ".ppm";
    return writePpm(shot, path) ? path : "(could not write " + path + ")";
}

}  // namespace e2e
