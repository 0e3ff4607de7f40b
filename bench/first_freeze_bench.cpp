// The freeze a person meets at the first drawing of a run beside the one met later:
// after a click on 線画モード, from the countdown's expiry (the launcher's timer
// handler) to the overlay's first full paint on the screen, the settle wait left out.
// The windows are made as the program makes them. A first drawing happens once in a
// process, so each run is a process of its own (7 unless --runs=N says otherwise): its
// first drawing is timed, drawings 2 to 9 run untimed, the tenth is timed; the figures
// are the medians over the runs. Needs an X server:
//   scripts/with-xvfb build/<dir>/bench/first_freeze_bench
// With --unprepared the overlay is not prepared at start-up (as before that existed).
// Counters (medians): settle_ms (the wait left out), beep_ms, grab_ms (the platform's
// screen grab), to_show_ms (from the expiry to the overlay's show event, the beep and
// the grab included), paint_ms (from there to the first full paint on the screen);
// settle_seen, under a compositing window manager the share of drawings whose wait
// ended as soon as the launcher's place no longer showed it (0 elsewhere);
// over the whole drawing, cpu_ms (the process's processor time, less disturbed than the
// wall clock on a busy machine) and faults (page faults: first touches of fresh
// memory); countdown_ms, from the click to the expiry (100 ms unless the program was
// busy); slowest_ms, the slowest run. first_over_this: the median first drawing over
// the median tenth; first_over_this_per_run: the median of that ratio within each run.
//
// The desktop's display scale is fixed for a process, so a scale is given to each run
// from outside, before it starts:
//   --scale=S        every run at scale S
//   --scales=A,B     the runs alternate between A and B (A first): --runs=N pairs, the
//                    figures of each scale side by side, then BM_ScaleRatio: the
//                    medians at B over those at A (first_ratio, tenth_ratio) and the
//                    median of that ratio within each pair (first_ratio_per_pair,
//                    tenth_ratio_per_pair), its time the median first drawing at B
//   --scale-by=xrdb  (the default) as an X11 desktop says it: Xft.dpi 96 x S merged
//                    into the root's resources (xrdb -merge) before the run starts; the
//                    root's resources are put back as they were at the end
//   --scale-by=env   QT_SCALE_FACTOR=S in the run's environment
// Each run reports the device pixel ratio its launcher got (counter dpr); a run at
// another ratio than asked for is an error. For example, the freeze at 3840 x 2160 at
// scale 2 beside scale 1 (the screen set by SCREENCHALK_XVFB_SCREEN=3840x2160x24):
//   scripts/with-xvfb build/<dir>/bench/first_freeze_bench --scales=1,2
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "capture/tform14.h"
#include "overlay/tform25.h"
#include "overlay/warm_up.h"
#include "platform/linux_platform.h"
#include "platform/qt_save_dialog.h"
#include "platform/session.h"
#include "shell/tform1.h"
#include "vcl/application.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The real platform, with the settle wait and the grab timed.
class TimedPlatform final : public platform::Platform {
  public:
    platform::ScreenSize screenSize() override { return real.screenSize(); }
    platform::GrabResult grabScreen(int left, int top, imaging::Raster& into) override {
        const Clock::time_point start = Clock::now();
        platform::GrabResult result = real.grabScreen(left, top, into);
        grab += Clock::now() - start;
        return result;
    }
    void prepareGrab(int width, int height) override { real.prepareGrab(width, height); }
    bool placesWindowsItself() override { return real.placesWindowsItself(); }
    void noteWindowLeaving(WId window) override { real.noteWindowLeaving(window); }
    void settleDisplay() override {
        const Clock::time_point start = Clock::now();
        real.settleDisplay();
        settle += Clock::now() - start;
    }
    void playSoundFile(const std::string& path) override { real.playSoundFile(path); }
    void messageBeep(platform::Beep kind) override {
        const Clock::time_point start = Clock::now();
        real.messageBeep(kind);
        beep += Clock::now() - start;
    }
    bool leftButtonDown() override { return real.leftButtonDown(); }
    void setClipboardPicture(imaging::RasterView p) override { real.setClipboardPicture(p); }
    void clearClipboard() override { real.clearClipboard(); }
    void reportError(const QString& text) override { real.reportError(text); }
    std::optional<platform::SaveDialogChoice> runSaveDialog(
        const platform::SaveDialogSettings& settings) override {
        return real.runSaveDialog(settings);
    }

    platform::LinuxPlatform real;
    Clock::duration settle{};
    Clock::duration grab{};
    Clock::duration beep{};
};

// The program's windows, made and shown as main() does.
struct Program {
    TimedPlatform platform;
    shell::TForm1 form1{platform};
    overlay::TForm25 form25{platform, &form1};
    capture::TForm14 form14{platform, &form1};
    Program() {
        form1.setOverlay(&form25);
        form25.setSaveRegionWindow(&form14);
    }
};

// Every request Qt has sent has been handled by the server: what was painted is on
// the screen.
void roundTrip() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

struct Usage {
    double cpu = 0;  // ms
    long faults = 0;
};
Usage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto msOf = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {msOf(u.ru_utime) + msOf(u.ru_stime), u.ru_minflt + u.ru_majflt};
}

// One drawing: the launcher's timer handler, up to the moment the overlay's first
// full paint is on the screen; then 戻る.
class Drawing : public QObject {
  public:
    struct Times {
        double total = -1;  // without the settle wait; negative when nothing was painted
        double settle = 0;
        double grab = 0;
        double beep = 0;
        double shown = 0;  // from the start to the overlay's show event, the settle wait left out
        double cpu = 0;    // the process's processor time over the whole drawing
        long faults = 0;   // page faults (first touches of fresh memory) over the whole drawing
        double countdown = 0;  // from the click to the expiry (the timer's 100 ms)
        // Under a compositing window manager: 1 when the wait ended as soon as the
        // launcher's place no longer showed it, 0 when it ran to its bound.
        double settleSeen = 0;
    };

    explicit Drawing(Program& p) : p_(p) {
        p.form25.installEventFilter(this);
        p.form25.Image1->installEventFilter(this);
    }
    ~Drawing() override {
        p_.form25.Image1->removeEventFilter(this);
        p_.form25.removeEventFilter(this);
    }

    Times run() {
        painted_ = {};
        shown_ = {};
        armed_ = true;
        p_.platform.settle = {};
        p_.platform.grab = {};
        p_.platform.beep = {};
        // The click on 線画モード starts the countdown; its expiry runs the handler,
        // which returns once the overlay has closed again.
        Usage before;
        Clock::time_point start;
        bool done = false;
        const std::function<void()> handler = p_.form1.Timer1.OnTimer;
        p_.form1.Timer1.OnTimer = [&] {
            before = usage();
            start = Clock::now();
            handler();
            done = true;
        };
        const Clock::time_point click = Clock::now();
        p_.form1.SpeedButton8Click();
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        p_.form1.Timer1.OnTimer = handler;
        armed_ = false;
        const Usage after = usage();
        Times t;
        if (!done) return t;
        t.countdown = ms(start - click);
        t.cpu = after.cpu - before.cpu;
        t.faults = after.faults - before.faults;
        t.settle = ms(p_.platform.settle);
        t.settleSeen = p_.platform.real.lastSettle().ready ? 1 : 0;
        t.grab = ms(p_.platform.grab);
        t.beep = ms(p_.platform.beep);
        t.shown = ms(shown_ - start) - t.settle;
        if (painted_ != Clock::time_point{}) t.total = ms(painted_ - start) - t.settle;
        // The person looks at the launcher a while before the next drawing.
        idle(300);
        return t;
    }

    static void idle(int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed_ && watched == &p_.form25 && event->type() == QEvent::Show) shown_ = Clock::now();
        if (armed_ && watched == p_.form25.Image1 && event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->rect().contains(p_.form25.Image1->rect())) {
            armed_ = false;
            // Runs once this paint and the window's flush to the display are done.
            QTimer::singleShot(0, this, [this] {
                roundTrip();
                painted_ = Clock::now();
                p_.form25.SpeedButton1Click();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    Program& p_;
    bool armed_ = false;
    Clock::time_point painted_;
    Clock::time_point shown_;
};

// One process's first and tenth drawings, as its lines on standard output: the
// name, then total settle grab beep shown cpu faults countdown.
void print(const char* which, const Drawing::Times& t) {
    std::printf("%s %f %f %f %f %f %f %ld %f %f\n", which, t.total, t.settle, t.grab, t.beep,
                t.shown, t.cpu, t.faults, t.countdown, t.settleSeen);
    std::fflush(stdout);
}

// The program as a person starts it, the first drawing and the tenth measured.
int runOnce(bool unprepared) {
    platform::chooseQtPlatform();
    vcl::Application app("screenchalk");
    platform::installToolkitTranslations();
    Program program;
    program.form1.show();
    // The scale the desktop gave the program, for the parent to check.
    std::printf("scale %f\n", program.form1.devicePixelRatioF());
    std::fflush(stdout);
    // As the program does, unless the preparation is to be measured by its absence.
    if (!unprepared)
        QTimer::singleShot(100, &program.form25, [&] { overlay::prepareWindow(program.form25); });
    // The launcher is up; a person reaches for its button.
    Drawing::idle(1000);
    Drawing d(program);
    print("first", d.run());
    for (int i = 2; i < 10; ++i) d.run();
    print("tenth", d.run());
    return 0;
}

// The runs' figures, each run a process of its own: a first drawing happens once in
// a process, and one process says little on a machine shared with other work.
struct Process {
    Drawing::Times first, tenth;  // total < 0: not painted
    double dpr = 0;               // the launcher's device pixel ratio
};
// The runs at one scale (0: the desktop's own, untouched), in the order they ran.
struct Series {
    double scale = 0;
    std::vector<Process> runs;
};
std::vector<Series> series;

// How a scale is given to a run.
enum class ScaleBy { Xrdb, Env };

Drawing::Times parse(const char* line, std::string& which) {
    Drawing::Times t;
    char name[16] = {};
    if (std::sscanf(line, "%15s %lf %lf %lf %lf %lf %lf %ld %lf %lf", name, &t.total, &t.settle,
                    &t.grab, &t.beep, &t.shown, &t.cpu, &t.faults, &t.countdown,
                    &t.settleSeen) != 10)
        t.total = -1;
    which = name;
    return t;
}

// Runs `command` through the shell with `input` on its standard input.
bool feed(const std::string& command, const std::string& input) {
    std::FILE* to = popen(command.c_str(), "w");
    if (to == nullptr) return false;
    std::fputs(input.c_str(), to);
    return pclose(to) == 0;
}

// What `command` prints; nullopt when it fails.
std::optional<std::string> output(const std::string& command) {
    std::FILE* from = popen(command.c_str(), "r");
    if (from == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) text.append(buffer, n);
    if (pclose(from) != 0) return std::nullopt;
    return text;
}

// Makes the next process start at `scale` (0: as the desktop is).
bool setScale(double scale, ScaleBy by) {
    if (scale <= 0) return true;
    char text[32];
    std::snprintf(text, sizeof text, "%g", scale);
    if (by == ScaleBy::Env) {
        setenv("QT_SCALE_FACTOR", text, 1);
        return true;
    }
    // As a desktop's session does; Qt reads it when it connects.
    std::snprintf(text, sizeof text, "Xft.dpi: %ld\n", std::lround(96 * scale));
    return feed("xrdb -nocpp -merge -", text);
}

Process runProcess(const std::string& command) {
    Process p;
    p.first.total = p.tenth.total = -1;
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return p;
    char line[512];
    while (std::fgets(line, sizeof line, child) != nullptr) {
        if (std::sscanf(line, "scale %lf", &p.dpr) == 1) continue;
        std::string which;
        const Drawing::Times t = parse(line, which);
        if (t.total < 0) continue;
        (which == "first" ? p.first : p.tenth) = t;
    }
    pclose(child);
    return p;
}

// `count` processes at each scale of `series`, taking turns.
bool runProcesses(int count, bool unprepared, ScaleBy by) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    const std::string command = "'" + std::string(self, static_cast<std::size_t>(n)) + "' --once" +
                                (unprepared ? " --unprepared" : "");
    for (int i = 0; i < count; ++i) {
        for (Series& s : series) {
            if (!setScale(s.scale, by)) {
                std::fprintf(stderr, "first_freeze_bench: could not set the scale to %g\n",
                             s.scale);
                return false;
            }
            s.runs.push_back(runProcess(command));
        }
    }
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

template <typename F>
double medianOf(const std::vector<Drawing::Times>& all, F field) {
    std::vector<double> v;
    for (const Drawing::Times& t : all) v.push_back(field(t));
    return median(v);
}

// The first (or tenth) drawings of the runs that painted it.
std::vector<Drawing::Times> painted(const std::vector<Process>& runs, bool tenth) {
    std::vector<Drawing::Times> all;
    for (const Process& p : runs) {
        const Drawing::Times& t = tenth ? p.tenth : p.first;
        if (t.total >= 0) all.push_back(t);
    }
    return all;
}

double medianTotal(const std::vector<Process>& runs, bool tenth) {
    return medianOf(painted(runs, tenth), [](auto& t) { return t.total; });
}

// The median over the runs i that painted both of a(i) / b(i).
template <typename A, typename B>
double medianRatio(std::size_t count, A a, B b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = a(i), y = b(i);
        if (x >= 0 && y > 0) ratios.push_back(x / y);
    }
    return median(ratios);
}

// The medians over the runs, each part of the drawing on its own.
void report(benchmark::State& state, const std::vector<Drawing::Times>& all) {
    if (all.empty()) {
        state.SkipWithError("no run painted the overlay");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(medianOf(all, [](auto& t) { return t.total; }) / 1e3);
    state.counters["runs"] = static_cast<double>(all.size());
    state.counters["settle_ms"] = medianOf(all, [](auto& t) { return t.settle; });
    double seen = 0;
    for (const Drawing::Times& t : all) seen += t.settleSeen;
    state.counters["settle_seen"] = seen / static_cast<double>(all.size());
    state.counters["grab_ms"] = medianOf(all, [](auto& t) { return t.grab; });
    state.counters["beep_ms"] = medianOf(all, [](auto& t) { return t.beep; });
    state.counters["to_show_ms"] = medianOf(all, [](auto& t) { return t.shown; });
    state.counters["paint_ms"] = medianOf(all, [](auto& t) { return t.total - t.shown; });
    state.counters["cpu_ms"] = medianOf(all, [](auto& t) { return t.cpu; });
    state.counters["faults"] = medianOf(all, [](auto& t) { return static_cast<double>(t.faults); });
    state.counters["countdown_ms"] = medianOf(all, [](auto& t) { return t.countdown; });
    state.counters["slowest_ms"] = std::max_element(all.begin(), all.end(), [](auto& a, auto& b) {
                                       return a.total < b.total;
                                   })->total;
}

// A scale's runs must have run at it.
bool checkScale(benchmark::State& state, const Series& s) {
    if (s.scale <= 0) return true;
    std::vector<double> ratios;
    for (const Process& p : s.runs) ratios.push_back(p.dpr);
    const double dpr = median(ratios);
    state.counters["dpr"] = dpr;
    for (const double r : ratios) {
        if (std::abs(r - s.scale) > 1e-6) {
            const std::string text = "a run came up at a device pixel ratio of " +
                                     std::to_string(r) + ", not " + std::to_string(s.scale);
            state.SkipWithError(text.c_str());
            return false;
        }
    }
    return true;
}

void firstDrawing(benchmark::State& state, const Series* s) {
    if (!checkScale(state, *s)) return;
    report(state, painted(s->runs, false));
}

void tenthDrawing(benchmark::State& state, const Series* s) {
    if (!checkScale(state, *s)) return;
    report(state, painted(s->runs, true));
    const double first = medianTotal(s->runs, false);
    const double tenth = medianTotal(s->runs, true);
    if (first < 0 || tenth < 0) return;
    state.counters["first_over_this"] = first / tenth;
    // The same within each run, the median of those ratios.
    state.counters["first_over_this_per_run"] = medianRatio(
        s->runs.size(), [&](std::size_t i) { return s->runs[i].first.total; },
        [&](std::size_t i) { return s->runs[i].tenth.total; });
}

// The drawings at the second scale over those at the first, run for run in turns.
void scaleRatio(benchmark::State& state, const Series* a, const Series* b) {
    const double firstB = medianTotal(b->runs, false);
    if (firstB < 0 || medianTotal(a->runs, false) < 0) {
        state.SkipWithError("no run painted the overlay");
        return;
    }
    for (auto _ : state) state.SetIterationTime(firstB / 1e3);
    const std::size_t pairs = std::min(a->runs.size(), b->runs.size());
    for (const bool tenth : {false, true}) {
        const std::string name = tenth ? "tenth" : "first";
        const auto total = [tenth](const Process& p) {
            return tenth ? p.tenth.total : p.first.total;
        };
        state.counters[name + "_ratio"] = medianTotal(b->runs, tenth) / medianTotal(a->runs, tenth);
        state.counters[name + "_ratio_per_pair"] = medianRatio(
            pairs, [&](std::size_t i) { return total(b->runs[i]); },
            [&](std::size_t i) { return total(a->runs[i]); });
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}

std::string scaleName(double scale) {
    char text[32];
    std::snprintf(text, sizeof text, "/scale:%g", scale);
    return scale > 0 ? text : "";
}

void registerBenchmarks() {
    const auto manual = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    for (const Series& s : series) {
        manual(benchmark::RegisterBenchmark(("BM_FirstDrawing" + scaleName(s.scale)).c_str(),
                                            firstDrawing, &s));
        manual(benchmark::RegisterBenchmark(("BM_TenthDrawing" + scaleName(s.scale)).c_str(),
                                            tenthDrawing, &s));
    }
    if (series.size() == 2) {
        char name[64];
        std::snprintf(name, sizeof name, "BM_ScaleRatio/%g_over_%g", series[1].scale,
                      series[0].scale);
        manual(benchmark::RegisterBenchmark(name, scaleRatio, &series[0], &series[1]));
    }
}

// A positive scale, or 0 when the text is none.
double scaleOf(const char* text) {
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    return end != text && s > 0 && s <= 8 ? s : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --unprepared: without the overlay's preparation at start-up.
    // --runs=N: how many processes (7 unless given; pairs with --scales); --once: one
    // run, as a child. --scale=S, --scales=A,B, --scale-by=xrdb|env: see above.
    bool unprepared = false, once = false;
    int count = 7;
    std::vector<double> scales;
    ScaleBy by = ScaleBy::Xrdb;
    for (int i = 1; i < argc; ++i) {
        unprepared |= std::strcmp(argv[i], "--unprepared") == 0;
        once |= std::strcmp(argv[i], "--once") == 0;
        if (std::strncmp(argv[i], "--runs=", 7) == 0) count = std::max(1, std::atoi(argv[i] + 7));
        if (std::strncmp(argv[i], "--scale=", 8) == 0) scales = {scaleOf(argv[i] + 8)};
        if (std::strncmp(argv[i], "--scales=", 9) == 0) {
            const char* comma = std::strchr(argv[i] + 9, ',');
            scales = {scaleOf(argv[i] + 9), comma != nullptr ? scaleOf(comma + 1) : 0};
        }
        if (std::strcmp(argv[i], "--scale-by=env") == 0) by = ScaleBy::Env;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "first_freeze_bench: needs an X display (run it under scripts/with-xvfb)\n");
        return 0;
    }
    if (once) return runOnce(unprepared);
    if (std::find(scales.begin(), scales.end(), 0.0) != scales.end()) {
        std::fprintf(stderr, "first_freeze_bench: a scale is a number above 0 (up to 8)\n");
        return 2;
    }
    ::benchmark::Initialize(&argc, argv);
    if (scales.empty()) scales = {0};
    for (const double s : scales) series.push_back({s, {}});
    // A scale given by the environment or the resources is the only one the runs see.
    std::optional<std::string> resources;
    if (scales[0] > 0) {
        unsetenv("QT_SCALE_FACTOR");
        unsetenv("QT_SCREEN_SCALE_FACTORS");
        if (by == ScaleBy::Xrdb) {
            resources = output("xrdb -query");
            if (!resources) {
                std::fprintf(stderr, "first_freeze_bench: xrdb -query failed (is xrdb there?)\n");
                return 1;
            }
        }
    }
    const bool ran = runProcesses(count, unprepared, by);
    // The display's resources as they were.
    if (resources && !feed("xrdb -nocpp -load -", *resources))
        std::fprintf(stderr, "first_freeze_bench: could not put the resources back\n");
    if (!ran) return 1;
    registerBenchmarks();
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
