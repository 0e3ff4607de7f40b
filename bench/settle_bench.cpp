// From a click on 線画モード to the overlay painted on the screen, under compositing
// window managers beside a bare X server, in one run: the real program on virtual
// displays of its own (Xvfb, 1920 x 1080), clicked through the XTEST extension, the
// root window's pixels polled every 2 ms until the frozen picture and the panel show.
// Each display keeps its program for the whole run and the drawings take turns
// display by display, so that a slow spell of the machine hits all alike.
//
//   settle_bench [--runs=9] [--wms=none,xfwm4,mutter] [--old=PATH]
//
// --wms: any of none, metacity, xfwm4 (started as the end-to-end tests start them)
// and mutter (`mutter --x11 --replace`, a session bus of its own). --old=PATH runs
// another build of the program beside this one (each under every manager), to
// compare two versions in the same run. One drawing per display is made first and
// not counted.
//
// Figures: BM_ClickToOverlay/<manager>[/old], the median over the runs (manual
// time), with counters fastest_ms, slowest_ms, runs, ghosts (frozen pictures whose
// top-left corner, where the launcher was, differs from the desktop's corner as it
// was before the program started by more than one level in a channel: something of
// the launcher frozen with it, the uncounted first drawing included), roundings and
// rounding_px (pictures that differ there by single levels only, and the most such
// pixels in one), and over_bare: the median over
// the bare X server's median of the same build (over_bare_per_round: the median of
// that ratio within each round of turns).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/picture.h"
#include "support/process.h"
#include "support/session.h"
#include "support/wait.h"
#include "support/window_manager.h"
#include "support/x_display.h"

// Xlib last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// XTEST's fake button event, found at run time (the development headers need not
// be installed; the library comes with xdotool).
using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
FakeButton fakeButton() {
    static FakeButton f = [] {
        void* lib = dlopen("libXtst.so.6", RTLD_NOW);
        return lib != nullptr ? reinterpret_cast<FakeButton>(dlsym(lib, "XTestFakeButtonEvent"))
                              : nullptr;
    }();
    return f;
}

// A virtual display started with -displayfd, ended by its process id.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The read end may be descriptor 3 itself: dup2 then closes it.
            if (fds[0] != 3) close(fds[0]);
            dup2(fds[1], 3);
            if (fds[1] != 3) close(fds[1]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten",
                   "tcp", "-noreset", "-s", "0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        std::size_t got = 0;
        while (pid_ > 0 && got < sizeof text - 1) {
            const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (std::strchr(text, '\n') != nullptr) break;
        }
        close(fds[0]);
        if (got > 0) name_ = ":" + std::string(text, std::strcspn(text, "\n"));
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// One display with its window manager and the program on it.
struct Desk {
    std::string manager;  // none, metacity, xfwm4, mutter
    bool old = false;
    std::string binary;

    std::unique_ptr<VirtualDisplay> server;
    std::unique_ptr<e2e::XDisplay> x;
    std::unique_ptr<e2e::WindowManager> harness;  // metacity, xfwm4
    std::unique_ptr<e2e::Process> bus, mutter;
    std::unique_ptr<e2e::Process> program;
    std::string busSocket, log;
    Display* own = nullptr;  // for the clicks and the polling
    e2e::ClientWindow home;
    std::vector<double> times;  // ms, one per round; < 0 when not painted
    // The desktop's top-left corner before the program started, and how many frozen
    // pictures showed something else there (something of the launcher).
    std::vector<unsigned long> corner;
    int ghosts = 0;
    // Frozen pictures whose corner differs from it by single levels only (a
    // compositor's rounding: mutter's while the transparent launcher's closing
    // animation runs), and the most such pixels in one.
    int roundings = 0;
    int roundingPixels = 0;
    std::string error;

    ~Desk() {
        program.reset();
        harness.reset();
        mutter.reset();
        bus.reset();
        if (own != nullptr) XCloseDisplay(own);
        x.reset();
        if (!busSocket.empty()) std::remove(busSocket.c_str());
        if (!log.empty()) std::remove(log.c_str());
    }

    std::string label() const { return manager + (old ? "/old" : ""); }

    std::optional<e2e::ClientWindow> launcher() {
        for (const e2e::ClientWindow& w : x->windowsOf(program->pid()))
            if (w.viewable && w.width == 50 && w.height == 200) return w;
        return std::nullopt;
    }

    bool startMutter() {
        const std::string base = "/tmp/screenchalk-settle-bench-" + std::to_string(getpid()) + "-" +
                                 server->name().substr(1);
        busSocket = base + ".bus";
        log = base + ".log";
        std::remove(busSocket.c_str());
        bus = std::make_unique<e2e::Process>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + busSocket},
            std::vector<std::string>{"DISPLAY=" + server->name()}, log);
        if (!e2e::waitFor([&] { return access(busSocket.c_str(), F_OK) == 0; }, 5000)) {
            error = "no session bus for mutter";
            return false;
        }
        mutter = std::make_unique<e2e::Process>(
            std::vector<std::string>{"mutter", "--x11", "--replace", "--sm-disable"},
            std::vector<std::string>{
                "DISPLAY=" + server->name(), "SESSION_MANAGER=", "NO_AT_BRIDGE=1",
                "GSETTINGS_BACKEND=memory", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busSocket},
            log);
        if (!e2e::waitFor(
                [&] {
                    return !mutter->running() ||
                           (x->windowManagerRunning() && x->compositorRunning());
                },
                15000) ||
            !mutter->running()) {
            error = "mutter did not take over the screen (is it installed?)";
            return false;
        }
        e2e::pause(500);
        return true;
    }

    bool start() {
        server = std::make_unique<VirtualDisplay>();
        if (!server->ok()) {
            error = "Xvfb did not start";
            return false;
        }
        setenv("DISPLAY", server->name().c_str(), 1);
        x = std::make_unique<e2e::XDisplay>();
        own = XOpenDisplay(server->name().c_str());
        if (!x->ok() || own == nullptr) {
            error = "cannot open " + server->name();
            return false;
        }
        x->showKnownPicture();
        if (manager == "mutter") {
            if (!startMutter()) return false;
        } else if (manager != "none") {
            const e2e::WindowManagerKind kind = manager == "metacity"
                                                    ? e2e::WindowManagerKind::Metacity
                                                    : e2e::WindowManagerKind::Xfwm4;
            harness = std::make_unique<e2e::WindowManager>(*x, kind);
            if (!harness->start(error)) return false;
        }
        if (manager != "none" && !x->compositorRunning()) {
            error = manager + " does not composite";
            return false;
        }
        corner = area(0, 0, kCornerWidth, kCornerHeight);
        program = std::make_unique<e2e::Process>(
            std::vector<std::string>{binary},
            std::vector<std::string>{"DISPLAY=" + server->name(), "QT_QPA_PLATFORM=xcb"},
            "/dev/null");
        if (!e2e::waitFor([&] { return launcher().has_value(); }, 20000)) {
            error = "the launcher did not come up";
            return false;
        }
        home = *launcher();
        e2e::pause(1000);
        return true;
    }

    void click(int px, int py) {
        XWarpPointer(own, None, DefaultRootWindow(own), 0, 0, 0, 0, px, py);
        XSync(own, False);
        e2e::pause(60);
        if (FakeButton press = fakeButton()) {
            press(own, 1, True, 0);
            press(own, 1, False, 0);
            XSync(own, False);
        } else {
            e2e::xdotool({"click", "1"});
        }
    }

    // The root's pixels in a rectangle, row by row.
    std::vector<unsigned long> area(int x, int y, int w, int h) {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(own, DefaultRootWindow(own), x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) out.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    // The launcher, its frame and its shadow lie within this corner.
    static constexpr int kCornerWidth = 150;
    static constexpr int kCornerHeight = 300;
    // How the frozen picture's corner differs from the desktop's corner as it was
    // before the program started: pixels that differ at all, and the largest
    // difference of a channel.
    struct CornerDifference {
        int pixels = 0;
        int most = 0;
    };
    CornerDifference frozenCorner() {
        const std::vector<unsigned long> now = area(50, 0, kCornerWidth, kCornerHeight);
        CornerDifference d;
        if (now.size() != corner.size()) return {kCornerWidth * kCornerHeight, 255};
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == corner[i]) continue;
            ++d.pixels;
            for (const int shift : {0, 8, 16}) {
                const int a = static_cast<int>((now[i] >> shift) & 0xFF);
                const int b = static_cast<int>((corner[i] >> shift) & 0xFF);
                d.most = std::max(d.most, std::abs(a - b));
            }
        }
        return d;
    }

    // Rows of the root's pixels, whole, at kRows.
    static constexpr int kRows[] = {5, 100, 540, 1075};
    std::vector<std::vector<unsigned long>> rows() {
        std::vector<std::vector<unsigned long>> out;
        const int width = DisplayWidth(own, DefaultScreen(own));
        for (const int y : kRows) {
            std::vector<unsigned long> row;
            XImage* image = XGetImage(own, DefaultRootWindow(own), 0, y,
                                      static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                for (int x = 0; x < width; ++x) row.push_back(XGetPixel(image, x, 0) & 0xFFFFFF);
                XDestroyImage(image);
            }
            out.push_back(std::move(row));
        }
        return out;
    }

    // The overlay as painted: the desktop as it was before the click, 50 pixels to
    // the right, on rows at the top (crossing the place of the launcher's title bar
    // under a frame), middle and bottom, and the panel's strip over its left edge.
    // (What the launcher itself covered is left out: what lay beneath it is not
    // known here. The end-to-end tests look there.)
    bool overlayPainted(const std::vector<std::vector<unsigned long>>& before) {
        const std::vector<std::vector<unsigned long>> now = rows();
        for (std::size_t i = 0; i < now.size(); ++i) {
            const std::vector<unsigned long>& a = now[i];
            const std::vector<unsigned long>& b = before[i];
            if (a.size() != b.size() || a.size() < 400) return false;
            for (std::size_t x = 300; x < a.size(); ++x)
                if (a[x] != b[x - 50]) return false;
        }
        // The panel's strip on the bottom row.
        const std::vector<unsigned long>& bottom = now.back();
        return !std::equal(bottom.begin(), bottom.begin() + 50, before.back().begin());
    }
    // The desktop again, the launcher at its place.
    bool backAtHome(const std::vector<std::vector<unsigned long>>& before) {
        const auto l = launcher();
        if (!l || l->x != home.x || l->y != home.y) return false;
        const std::vector<std::vector<unsigned long>> now = rows();
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i].size() != before[i].size() ||
                !std::equal(now[i].begin() + 300, now[i].end(), before[i].begin() + 300))
                return false;
        return true;
    }

    // One drawing: the click on 線画モード to the overlay painted (ms, < 0 when it
    // was not painted within 10 s), then 戻る.
    double draw() {
        const std::vector<std::vector<unsigned long>> before = rows();
        click(home.x + 25, home.y + 25);
        const Clock::time_point start = Clock::now();
        double took = -1;
        while (Clock::now() - start < std::chrono::seconds(10)) {
            if (overlayPainted(before)) {
                took = ms(Clock::now() - start);
                // The frozen picture no longer changes: a second look a moment later
                // tells a ghost from a paint still on its way.
                if (frozenCorner().pixels > 0) {
                    e2e::pause(300);
                    const CornerDifference d = frozenCorner();
                    if (d.most > 1) {
                        ++ghosts;
                    } else if (d.pixels > 0) {
                        ++roundings;
                        roundingPixels = std::max(roundingPixels, d.pixels);
                    }
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        click(25, 21);  // 戻る
        e2e::waitFor([&] { return backAtHome(before); }, 10000, 20);
        return took;
    }
};

double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double t) { return t < 0; }), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::vector<std::unique_ptr<Desk>> desks;

const Desk* bareOf(const Desk& d) {
    for (const auto& other : desks)
        if (other->manager == "none" && other->old == d.old) return other.get();
    return nullptr;
}

void clickToOverlay(benchmark::State& state, const Desk* d) {
    const double m = median(d->times);
    if (m < 0) {
        state.SkipWithError(("never painted: " + d->error).c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(m / 1e3);
    std::vector<double> painted;
    for (const double t : d->times)
        if (t >= 0) painted.push_back(t);
    state.counters["runs"] = static_cast<double>(painted.size());
    state.counters["ghosts"] = d->ghosts;
    state.counters["roundings"] = d->roundings;
    state.counters["rounding_px"] = d->roundingPixels;
    state.counters["fastest_ms"] = *std::min_element(painted.begin(), painted.end());
    state.counters["slowest_ms"] = *std::max_element(painted.begin(), painted.end());
    const Desk* bare = bareOf(*d);
    if (bare != nullptr && bare != d && median(bare->times) > 0) {
        state.counters["over_bare"] = m / median(bare->times);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(d->times.size(), bare->times.size()); ++i)
            if (d->times[i] >= 0 && bare->times[i] > 0)
                ratios.push_back(d->times[i] / bare->times[i]);
        state.counters["over_bare_per_round"] = median(ratios);
    }
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t p = 0; p <= list.size();) {
        const std::size_t q = std::min(list.find(',', p), list.size());
        if (q > p) out.push_back(list.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::vector<std::string> managers = {"none", "xfwm4", "mutter"};
    std::string old;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        if (std::strncmp(argv[i], "--wms=", 6) == 0) managers = split(argv[i] + 6);
        if (std::strncmp(argv[i], "--old=", 6) == 0) old = argv[i] + 6;
    }
    ::benchmark::Initialize(&argc, argv);
    if (std::find(managers.begin(), managers.end(), "none") == managers.end())
        managers.insert(managers.begin(), "none");
    for (const bool isOld : {false, true}) {
        if (isOld && old.empty()) continue;
        for (const std::string& m : managers) {
            auto d = std::make_unique<Desk>();
            d->manager = m;
            d->old = isOld;
            d->binary = isOld ? old : e2e::programPath();
            if (!d->start()) {
                std::fprintf(stderr, "settle_bench: %s: %s\n", d->label().c_str(),
                             d->error.c_str());
                return 1;
            }
            desks.push_back(std::move(d));
        }
    }
    // One drawing each that is not counted, then the rounds.
    for (auto& d : desks) d->draw();
    for (int r = 0; r < runs; ++r) {
        for (auto& d : desks) {
            d->times.push_back(d->draw());
            // The person looks at the launcher a while before the next drawing.
            e2e::pause(300);
        }
    }
    for (const auto& d : desks) {
        benchmark::RegisterBenchmark(("BM_ClickToOverlay/" + d->label()).c_str(), clickToOverlay,
                                     d.get())
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    desks.clear();
    return 0;
}
