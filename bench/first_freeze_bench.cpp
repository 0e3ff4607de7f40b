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
// over the whole drawing, cpu_ms (the process's processor time, less disturbed than the
// wall clock on a busy machine) and faults (page faults: first touches of fresh
// memory); countdown_ms, from the click to the expiry (100 ms unless the program was
// busy); slowest_ms, the slowest run. first_over_this: the median first drawing over
// the median tenth; first_over_this_per_run: the median of that ratio within each run.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
    std::printf("%s %f %f %f %f %f %f %ld %f\n", which, t.total, t.settle, t.grab, t.beep, t.shown,
                t.cpu, t.faults, t.countdown);
    std::fflush(stdout);
}

// The program as a person starts it, the first drawing and the tenth measured.
int runOnce(bool unprepared) {
    platform::chooseQtPlatform();
    vcl::Application app("screenchalk");
    platform::installToolkitTranslations();
    Program program;
    program.form1.show();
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
struct Runs {
    std::vector<Drawing::Times> first, tenth;
};
Runs runs;

Drawing::Times parse(const char* line, std::string& which) {
    Drawing::Times t;
    char name[16] = {};
    if (std::sscanf(line, "%15s %lf %lf %lf %lf %lf %lf %ld %lf", name, &t.total, &t.settle,
                    &t.grab, &t.beep, &t.shown, &t.cpu, &t.faults, &t.countdown) != 9)
        t.total = -1;
    which = name;
    return t;
}

void runProcesses(int count, bool unprepared) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    const std::string command = "'" + std::string(self, static_cast<std::size_t>(n)) + "' --once" +
                                (unprepared ? " --unprepared" : "");
    for (int i = 0; i < count; ++i) {
        std::FILE* child = popen(command.c_str(), "r");
        if (child == nullptr) return;
        char line[512];
        while (std::fgets(line, sizeof line, child) != nullptr) {
            std::string which;
            const Drawing::Times t = parse(line, which);
            if (t.total < 0) continue;
            (which == "first" ? runs.first : runs.tenth).push_back(t);
        }
        pclose(child);
    }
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

void BM_FirstDrawing(benchmark::State& state) {
    report(state, runs.first);
}

void BM_TenthDrawing(benchmark::State& state) {
    report(state, runs.tenth);
    if (runs.first.empty() || runs.tenth.empty()) return;
    const double first = medianOf(runs.first, [](auto& t) { return t.total; });
    const double tenth = medianOf(runs.tenth, [](auto& t) { return t.total; });
    state.counters["first_over_this"] = first / tenth;
    // The same within each run, the median of those ratios.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(runs.first.size(), runs.tenth.size()); ++i)
        ratios.push_back(runs.first[i].total / runs.tenth[i].total);
    state.counters["first_over_this_per_run"] = median(ratios);
}

BENCHMARK(BM_FirstDrawing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenthDrawing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // --unprepared: without the overlay's preparation at start-up.
    // --runs=N: how many processes (7 unless given); --once: one run, as a child.
    bool unprepared = false, once = false;
    int count = 7;
    for (int i = 1; i < argc; ++i) {
        unprepared |= std::strcmp(argv[i], "--unprepared") == 0;
        once |= std::strcmp(argv[i], "--once") == 0;
        if (std::strncmp(argv[i], "--runs=", 7) == 0) count = std::max(1, std::atoi(argv[i] + 7));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "first_freeze_bench: needs an X display (run it under scripts/with-xvfb)\n");
        return 0;
    }
    if (once) return runOnce(unprepared);
    ::benchmark::Initialize(&argc, argv);
    runProcesses(count, unprepared);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
