// What a person drawing meets: one freehand segment (the pen into the drawing
// layer's raster, the damaged rectangle composed and handed to the display)
// against one full repaint of the overlay, side by side, and a whole stroke of
// 1,000 segments. Pen width 20, the overlay full screen.
// The display works on what it is handed while the program goes on; so that its
// work counts too, the whole stroke ends with a round trip to the X server (which
// answers only once it has shown every segment before), and
// BM_StrokeSegmentShown waits for that after every segment.
// BM_UndoStroke undoes and redoes a stroke of 200 segments in turn, each shown,
// against a repaint of the rectangle the stroke changed, shown ("ratio": goal at
// most 1; an undo shows only the stroke's tiles, cut down to what its segments
// reached, as a few rectangles within that rectangle, one hand-over); BM_UndoWipe does the same for
// 再表示 against a full repaint (goal at most 2). Each warm (cold:0) and with the caches emptied
// before every timed step (cold:1), as an undo meets them some time after its stroke.
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "capture/capture_rect.h"
#include "overlay/tform25.h"
#include "platform/linux_platform.h"
#include "vcl/application.h"

namespace {

overlay::TForm25* theOverlay = nullptr;
std::vector<QPoint> thePath;

// A wavy stroke across the picture area, 1,000 segments of about 2 px.
std::vector<QPoint> strokePath(int width, int height) {
    std::vector<QPoint> p;
    const int n = 1001;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        const int x = 60 + static_cast<int>(t * (width - 200));
        const int y = height / 2 + static_cast<int>(std::sin(t * 12.0) * height / 4);
        p.emplace_back(x, y);
    }
    return p;
}

// A round trip to the X server on the toolkit's own connection: it answers after it
// has done everything asked before.
void waitForDisplay() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return;
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void segment(overlay::TForm25& f, QPoint to) {
    f.Image1MouseMove(Qt::LeftButton, Qt::NoModifier, to.x(), to.y());
    QCoreApplication::processEvents();  // the paint and the flush to the display
}

// Segment after segment along the path, starting it again at its end; with
// `waitEach`, a round trip to the display after every segment.
void strokeSegments(benchmark::State& state, bool waitEach) {
    overlay::TForm25& f = *theOverlay;
    std::size_t i = 1;
    f.Image1MouseMove(Qt::NoButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
    for (auto _ : state) {
        segment(f, thePath[i]);
        if (waitEach) waitForDisplay();
        i = i + 1 < thePath.size() ? i + 1 : 1;
        if (i == 1) {
            f.Image1MouseMove(Qt::NoButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
        }
    }
}

void BM_StrokeSegment(benchmark::State& state) {
    strokeSegments(state, false);
}

void BM_StrokeSegmentShown(benchmark::State& state) {
    strokeSegments(state, true);
}

void BM_FullRepaint(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    for (auto _ : state) {
        f.Image1->update();
        QCoreApplication::processEvents();
        waitForDisplay();
    }
}

void BM_WholeStroke1000(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    for (auto _ : state) {
        f.Image1MouseMove(Qt::NoButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
        for (std::size_t i = 1; i < thePath.size(); ++i) segment(f, thePath[i]);
        waitForDisplay();
    }
}

// The rectangle where two rasters differ.
QRect changedRect(const imaging::Raster& a, const imaging::Raster& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// Pushes the program's memory out of the processor's caches, as the minutes between
// a stroke and its undo do: a read and a write through 64 MiB, eight times the
// last-level cache of these machines.
void evictCaches() {
    static std::vector<unsigned char> sweep(std::size_t{64} << 20, 1);
    unsigned sum = 0;
    for (std::size_t i = 0; i < sweep.size(); i += 64) {
        sum += sweep[i];
        sweep[i] = static_cast<unsigned char>(sum);
    }
    benchmark::DoNotOptimize(sum);
}

// Every undo case starts alike, whatever ran before: the strokes wiped (再表示, which
// also takes up the eraser's marker), red chalk 20 px wide.
void cleanSlate(overlay::TForm25& f) {
    f.SpeedButton7Click();
    f.SpeedButton2Click();
    f.SpinEdit3->setValue(20);
    QCoreApplication::processEvents();
    waitForDisplay();
}

// Undo and redo in turn, each shown, against `repaint`, shown, in the same
// iterations: their mean times, the ratio of those and the median of the pairs'
// ratios as counters. Cold (state.range(0)
// 1): the caches are emptied before each undo and before each repaint, outside the
// timing.
template <typename Repaint>
void undoBesideRepaint(benchmark::State& state, Repaint repaint) {
    const bool cold = state.range(0) != 0;
    overlay::TForm25& f = *theOverlay;
    using Clock = std::chrono::steady_clock;
    Clock::duration undoing{}, repainting{};
    std::vector<double> pairs;  // each undo's time over the repaint's right after it
    bool undone = false;
    for (auto _ : state) {
        if (cold) evictCaches();
        Clock::time_point start = Clock::now();
        if (undone) {
            f.redo();
        } else {
            f.undo();
        }
        undone = !undone;
        QCoreApplication::processEvents();
        waitForDisplay();
        const Clock::duration undo = Clock::now() - start;
        undoing += undo;
        if (cold) evictCaches();
        start = Clock::now();
        repaint();
        QCoreApplication::processEvents();
        waitForDisplay();
        const Clock::duration paint = Clock::now() - start;
        repainting += paint;
        pairs.push_back(std::chrono::duration<double>(undo).count() /
                        std::chrono::duration<double>(paint).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["undo_us"] = std::chrono::duration<double, std::micro>(undoing).count() / n;
    state.counters["repaint_us"] =
        std::chrono::duration<double, std::micro>(repainting).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(undoing).count() /
                              std::chrono::duration<double>(repainting).count();
    // The median of the pairs: a pause of the machine in one step weighs no more
    // than any other pair.
    std::nth_element(pairs.begin(), pairs.begin() + pairs.size() / 2, pairs.end());
    if (!pairs.empty()) state.counters["ratio_median"] = pairs[pairs.size() / 2];
}

void BM_UndoStroke(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    cleanSlate(f);
    const imaging::Raster before = f.Image1->picture();
    // The pointer comes to the stroke's start first, as a mouse does: a freehand
    // stroke begins where the pointer was last seen.
    f.Image1MouseMove(Qt::NoButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
    f.Image1->OnMouseDown(Qt::LeftButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
    for (std::size_t i = 1; i <= 200; ++i)
        f.Image1MouseMove(Qt::LeftButton, Qt::NoModifier, thePath[i].x(), thePath[i].y());
    f.Image1->OnMouseUp(Qt::LeftButton, Qt::NoModifier, thePath[200].x(), thePath[200].y());
    QCoreApplication::processEvents();
    waitForDisplay();
    const QRect rect = changedRect(before, f.Image1->picture());
    undoBesideRepaint(state, [&f, rect] { f.Image1->pictureChanged(rect); });
    state.counters["rect_w"] = rect.width();
    state.counters["rect_h"] = rect.height();
}

// 再表示 over a drawing with a whole stroke in it, undone and redone in turn, each
// shown, against a full repaint of the drawing layer, shown ("ratio": goal at most
// 2). Run on a 3840 x 2160 display for the large case.
void BM_UndoWipe(benchmark::State& state) {
    overlay::TForm25& f = *theOverlay;
    cleanSlate(f);
    f.Image1MouseMove(Qt::NoButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
    f.Image1->OnMouseDown(Qt::LeftButton, Qt::NoModifier, thePath[0].x(), thePath[0].y());
    for (std::size_t i = 1; i < thePath.size(); ++i)
        f.Image1MouseMove(Qt::LeftButton, Qt::NoModifier, thePath[i].x(), thePath[i].y());
    f.Image1->OnMouseUp(Qt::LeftButton, Qt::NoModifier, thePath.back().x(), thePath.back().y());
    f.SpeedButton7Click();
    QCoreApplication::processEvents();
    waitForDisplay();
    undoBesideRepaint(state, [&f] { f.Image1->update(); });
}

BENCHMARK(BM_StrokeSegment)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StrokeSegmentShown)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WholeStroke1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoStroke)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(200);
BENCHMARK(BM_UndoWipe)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    ::benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "strokes_bench: needs an X display (run it under scripts/with-xvfb)\n");
        return 0;
    }
    vcl::Application app("strokes_bench");
    platform::LinuxPlatform platform;
    QWidget owner;
    overlay::TForm25 form(platform, &owner);
    const imaging::TRect r = capture::wholeScreen(platform);
    capture::CaptureRect(platform, r, form.Image1->picture());
    capture::CaptureRect(platform, r, form.Image2->picture());
    form.Image1->pictureChanged();
    form.Image2->pictureChanged();
    form.setGeometry(QGuiApplication::primaryScreen()->geometry());
    form.show();
    form.FormShow();
    form.SpinEdit3->setValue(20);
    QCoreApplication::processEvents();
    theOverlay = &form;
    thePath =
        strokePath(form.Image1->pixelGeometry().width(), form.Image1->pixelGeometry().height());
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
