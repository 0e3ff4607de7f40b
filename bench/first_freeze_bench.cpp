// The freeze a person meets at the first drawing of a run beside the one met later:
// after a click on 線画モード, from the countdown's expiry (the launcher's timer
// handler) to the overlay's first full paint on the screen, the settle wait left out. The windows
// are made as the program makes them; the first drawing of the process is timed, drawings 2 to 9
// run untimed, the tenth is timed. Needs an X server:
//   scripts/with-xvfb build/<dir>/bench/first_freeze_bench
// With --unprepared the overlay is not prepared at start-up (as before that existed).
// Counters: settle_ms (the wait left out), beep_ms, grab_ms (the platform's screen
// grab), to_show_ms (from the expiry to the overlay's show event, the beep and the grab
// included), paint_ms (from there to the first full paint on the screen); over the
// whole drawing, cpu_ms (the process's processor time, less disturbed than the wall
// clock on a busy machine) and faults (page faults: first touches of fresh memory);
// countdown_ms, from the click to the expiry (100 ms unless the program was busy).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "capture/tform14.h"
#include "overlay/tform25.h"
#include "platform/linux_platform.h"
#include "platform/qt_save_dialog.h"
#include "platform/session.h"
#include "platform/vcl/application.h"
#include "shell/tform1.h"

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
Program* theProgram = nullptr;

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

int drawingsSoFar = 0;
double firstTotal = 0;

void report(benchmark::State& state, const Drawing::Times& t) {
    if (t.total < 0) {
        state.SkipWithError("the overlay was not painted");
        return;
    }
    state.SetIterationTime(t.total / 1000.0);
    state.counters["settle_ms"] = t.settle;
    state.counters["grab_ms"] = t.grab;
    state.counters["beep_ms"] = t.beep;
    state.counters["to_show_ms"] = t.shown;
    state.counters["paint_ms"] = t.total - t.shown;
    state.counters["cpu_ms"] = t.cpu;
    state.counters["countdown_ms"] = t.countdown;
    state.counters["faults"] = static_cast<double>(t.faults);
}

void BM_FirstDrawing(benchmark::State& state) {
    for (auto _ : state) {
        if (drawingsSoFar != 0) {
            state.SkipWithError("only the first drawing of the process is a first drawing");
            break;
        }
        Drawing d(*theProgram);
        const Drawing::Times t = d.run();
        ++drawingsSoFar;
        firstTotal = t.total;
        report(state, t);
    }
}

void BM_TenthDrawing(benchmark::State& state) {
    Drawing d(*theProgram);
    while (drawingsSoFar < 9) {
        d.run();
        ++drawingsSoFar;
    }
    for (auto _ : state) {
        const Drawing::Times t = d.run();
        ++drawingsSoFar;
        report(state, t);
        if (t.total > 0 && firstTotal > 0) state.counters["first_over_this"] = firstTotal / t.total;
    }
}

// Registered in this order: the first drawing runs first.
BENCHMARK(BM_FirstDrawing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenthDrawing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::benchmark::Initialize(&argc, argv);
    // --unprepared: without the overlay's preparation at start-up.
    bool unprepared = false;
    for (int i = 1; i < argc; ++i) unprepared |= std::strcmp(argv[i], "--unprepared") == 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "first_freeze_bench: needs an X display (run it under scripts/with-xvfb)\n");
        return 0;
    }
    platform::chooseQtPlatform();
    vcl::disableQtScaling();
    vcl::Application app("screenchalk");
    platform::installToolkitTranslations();
    Program program;
    program.form1.show();
    // As the program does, unless the preparation is to be measured by its absence.
    if (!unprepared) QTimer::singleShot(100, &program.form25, [&] { program.form25.prepare(); });
    theProgram = &program;
    // The launcher is up; a person reaches for its button.
    Drawing::idle(1000);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
