// The freeze of a drawing as the user waits for it: from the end of the countdown
// (the launcher's timer handler) to the overlay's first full paint, handed to the
// display. On a Wayland desktop it goes through the desktop's screenshot portal,
// so it stands beside a bare portal request for the same screen (the call and its
// answer; and the same with the picture's file decoded), side by side in one run,
// and once more interleaved: one bare request and one freeze per iteration.
//
//   scripts/with-wayland build/<dir>/bench/wayland_freeze_bench   (Wayland)
//   scripts/with-xvfb build/<dir>/bench/wayland_freeze_bench      (X11: the portal
//                                                                   cases are skipped)
//
// Warm: the overlay's layers kept from the drawing before, as between drawings, and
// the countdown's preparation done (the memory of the freeze made ready).
// Cold: layers dropped and the allocator churned before each freeze, so the layers
// are made again from fresh memory, with no preparation.
//
// On a scaled output (SCREENCHALK_WAYLAND_SCALE=2 or 1.5) the portal's picture has
// the output's device pixels and is reduced to the screen's size as it is read. The
// reduction is set against the bare request: the portal's own picture of the busy
// desktop read with platform::readScreenPicture into a raster of the screen's size
// (ReadPicture_Reduced) and at its own size into a raster of that size
// (ReadPicture_OwnSize); the reduction as the program pays it is the difference. Warm:
// the raster kept and the reader's scratch made ready, as the countdown does; cold: a
// fresh raster after allocation churn, no scratch made ready. ReduceArea_Warm/_Cold:
// imaging::reduceArea of that picture decoded at its own size (the whole reduction
// done apart from the decoding). BM_ReductionOverBareRequest takes turns: a bare
// request, then its own fresh file read both ways and reduced apart; its counters give
// the means and reduction_share (the difference of the reads over the bare request),
// reduce_area_share (reduceArea over it).
//   SCREENCHALK_WAYLAND_SCALE=2 scripts/with-wayland build/<dir>/bench/wayland_freeze_bench
//
// On GNOME Shell and KWin (SCREENCHALK_WAYLAND_DESKTOP=gnome or kde) the busy
// background is a full-screen window of the benchmark's own beneath the launcher.
// KWin's portal (5.27) takes its picture from KWin as a PNG stream through a
// non-blocking pipe: with a busy screen the stream is far larger than the pipe, and
// when the portal's reader falls behind (a loaded machine) KWin's write fails
// ("libpng error: Write Error") and the portal answers 1 with no picture. The
// program asks once more then; the bare client does too, so that both pay alike.
// The portal is that desktop's:
//   SCREENCHALK_WAYLAND_DESKTOP=gnome scripts/with-wayland build/<dir>/bench/wayland_freeze_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPaintEvent>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codecs/png_fast.h"
#include "imaging/area_reduce.h"
#include "overlay/tform25.h"
#include "overlay/warm_up.h"
#include "platform/linux_platform.h"
#include "platform/qt_grab.h"
#include "platform/session.h"
#include "platform/wayland/screen_picture.h"
#include "shell/tform1.h"
#include "transforms_support.h"
#include "vcl/application.h"

namespace {

using Clock = std::chrono::steady_clock;

// The real platform, with the moments of the freeze's platform calls noted.
class TimedPlatform final : public platform::Platform {
  public:
    platform::LinuxPlatform real;
    Clock::time_point grabStart, grabEnd;

    platform::ScreenSize screenSize() override { return real.screenSize(); }
    platform::GrabResult grabScreen(int left, int top, imaging::Raster& into) override {
        grabStart = Clock::now();
        platform::GrabResult result = real.grabScreen(left, top, into);
        grabEnd = Clock::now();
        return result;
    }
    bool placesWindowsItself() override { return real.placesWindowsItself(); }
    void settleDisplay() override { real.settleDisplay(); }
    void playSoundFile(const std::string& path) override { real.playSoundFile(path); }
    void messageBeep(platform::Beep kind) override { real.messageBeep(kind); }
    bool leftButtonDown() override { return real.leftButtonDown(); }
    void setClipboardPicture(imaging::RasterView picture) override {
        real.setClipboardPicture(picture);
    }
    void clearClipboard() override { real.clearClipboard(); }
    void reportError(const QString& text) override { real.reportError(text); }
    std::optional<platform::SaveDialogChoice> runSaveDialog(
        const platform::SaveDialogSettings& settings) override {
        return real.runSaveDialog(settings);
    }
};

struct Program {
    TimedPlatform platform;
    shell::TForm1 form1{platform};
    overlay::TForm25 form25{platform, &form1};
    Program() { form1.setOverlay(&form25); }
};
Program* theProgram = nullptr;
bool onPortal = false;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Lets the desktop show the launcher again and finish what the last step started,
// handling events meanwhile without keeping a core busy.
void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Bands of noise and gradients over the whole output as the desktop's background, in
// the output's device pixels (`size`), so that a scaled output's picture is as
// detailed as a real one.
void showBusyBackground(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(7);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool noise = (x / 97 + y / 61) % 5 == 0;
            image.setPixel(x, y,
                           noise ? (random() & 0xFFFFFF)
                                 : qRgb((x * 255) / (w - 1), (y * 255) / (h - 1),
                                        ((x / 8 + y / 8) % 2) ? 200 : 40));
        }
    const QByteArray desktop = qgetenv("SCREENCHALK_WAYLAND_DESKTOP");
    if (desktop == "gnome" || desktop == "kde") {
        // No background of the desktop to set: a window of its size beneath ours.
        static QLabel* window = nullptr;
        if (window == nullptr) {
            window = new QLabel;
            window->setWindowFlag(Qt::FramelessWindowHint);
            window->setScaledContents(true);
        }
        window->setPixmap(QPixmap::fromImage(image));
        window->showFullScreen();
        settle(2000);
        return;
    }
    const std::string file = "/tmp/wayland-freeze-bench-background.png";
    image.save(QString::fromStdString(file));
    if (std::system(("swaymsg -q output '*' bg " + file + " fill").c_str()) != 0)
        std::fprintf(stderr, "could not set the background\n");
    settle(1000);
}

// The portal's answer to one request.
class Answer : public QObject {
    Q_OBJECT
  public:
    QEventLoop loop;
    QString uri;
  public slots:
    void onResponse(const QDBusMessage& m) {
        const QList<QVariant> args = m.arguments();
        if (args.size() == 2 && args[0].toUInt() == 0)
            uri = qdbus_cast<QVariantMap>(args[1]).value(QStringLiteral("uri")).toString();
        loop.quit();
    }
};

// The minimal client: the Screenshot call, the Response on the request object.
// Returns the picture's file ("" on failure).
QString bareRequestOnce() {
    static int count = 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString token = QStringLiteral("bench%1").arg(++count);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + '/' + token;
    Answer answer;
    bus.connect(service, path, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &answer, SLOT(onResponse(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    bus.asyncCall(call);
    QTimer::singleShot(10000, &answer.loop, &QEventLoop::quit);
    answer.loop.exec();
    bus.disconnect(service, path, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), &answer, SLOT(onResponse(QDBusMessage)));
    return QUrl(answer.uri).toLocalFile();
}

// As the program does: an answer without a picture is asked once more once the
// clock has passed its second (KDE names its pictures by the second).
int bareRetries = 0;
QString bareRequest() {
    const QString file = bareRequestOnce();
    if (!file.isEmpty()) return file;
    ++bareRetries;
    const QTime now = QTime::currentTime();
    settle(1000 - now.msec() + 5);
    return bareRequestOnce();
}

// Times one freeze: the launcher's timer handler, up to the moment the overlay's
// first full paint has been handed to the display; then 戻る.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(overlay::TForm25& form) : form_(form) {
        form.Image1->installEventFilter(this);
    }
    ~FirstPaint() override { form_.Image1->removeEventFilter(this); }

    // The time from the call to the paint; negative when the overlay never showed.
    double freeze(shell::TForm1& launcher) {
        arm();
        const Clock::time_point start = Clock::now();
        launcher.Timer1Timer();
        armed_ = false;
        return painted() ? ms(painted_ - start) : -1;
    }
    // For a show of the overlay by other means: the next full paint closes it.
    void arm() {
        painted_ = {};
        armed_ = true;
    }
    bool painted() const { return painted_ != Clock::time_point{}; }
    Clock::time_point paintedAt() const { return painted_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed_ && event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->rect().contains(form_.Image1->rect())) {
            armed_ = false;
            // Runs once this paint and the window's flush to the display are done.
            QTimer::singleShot(0, this, [this] {
                painted_ = Clock::now();
                form_.SpeedButton1Click();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    overlay::TForm25& form_;
    bool armed_ = false;
    Clock::time_point painted_;
};

// The parts of a freeze: the platform's grab of the whole screen (request, answer,
// picture into the drawing layer), and the overlay's show up to its first full
// paint with the picture already in place.
void BM_PlatformGrab(benchmark::State& state) {
    Program& p = *theProgram;
    const platform::ScreenSize s = p.platform.screenSize();
    imaging::Raster& into = p.form25.Image1->picture();
    into.resizeForOverwrite(s.width, s.height);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const platform::GrabResult result = p.platform.grabScreen(0, 0, into);
        state.SetIterationTime(ms(Clock::now() - start) / 1000);
        if (!result) return state.SkipWithError(result.failure.toStdString().c_str());
        settle(100);
    }
}

void BM_ShowOverlay(benchmark::State& state) {
    Program& p = *theProgram;
    FirstPaint first(p.form25);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        first.arm();
        p.form25.ShowModal();
        if (!first.painted()) return state.SkipWithError("the overlay did not show");
        state.SetIterationTime(ms(first.paintedAt() - start) / 1000);
        settle(300);
    }
}

// Drops the layers and churns the allocator: the next freeze makes its layers anew.
void makeCold(overlay::TForm25& form) {
    form.Image1->picture().clear();
    form.Image2->picture().clear();
    static std::mt19937 random(5);
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    for (int i = 0; i < 300; ++i) {
        const std::size_t size = 4096u << (random() % 12);
        blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
        blocks.back()[0] = 1;
        if (random() % 3 == 0) blocks.erase(blocks.begin() + random() % blocks.size());
    }
}

// Reading the portal's picture (a grim PNG of the busy desktop) into a kept raster
// of the screen's size: through Qt's image reader, and straight from libpng.
QString thePicture;
void decodeBenchmark(benchmark::State& state, bool withQt) {
    if (thePicture.isEmpty()) return state.SkipWithError("no picture of the desktop");
    const QSize size = QImage(thePicture).size();
    imaging::Raster into(size.width(), size.height());
    for (auto _ : state) {
        if (withQt) {
            platform::copyScreenImage(QImage(thePicture), QPoint(0, 0), 0, 0, into);
        } else {
            platform::readScreenPicture(thePicture, size, QPoint(0, 0), 0, 0, into);
        }
        benchmark::DoNotOptimize(into.bits());
    }
}
void BM_DecodeWithQt(benchmark::State& state) {
    decodeBenchmark(state, true);
}
void BM_DecodeIntoRaster(benchmark::State& state) {
    decodeBenchmark(state, false);
}

// The portal's picture of the busy desktop (device pixels) and the screen's size.
QSize pictureSize, screenSize;

// One read of the picture into `into` (already sized to `expected`), timed; negative
// when it failed.
double timedRead(const QString& file, QSize expected, imaging::Raster& into) {
    const Clock::time_point start = Clock::now();
    const platform::ScreenPictureRead read =
        platform::readScreenPicture(file, expected, QPoint(0, 0), 0, 0, into);
    const double t = ms(Clock::now() - start);
    return read.outcome == platform::ScreenPictureRead::Outcome::Read ? t : -1;
}

// The picture read into a raster of the screen's size (reduced) or of its own.
void readBenchmark(benchmark::State& state, bool reduced, bool cold) {
    if (thePicture.isEmpty()) return state.SkipWithError("no picture of the desktop");
    const QSize size = reduced ? screenSize : pictureSize;
    imaging::Raster kept(size.width(), size.height());
    std::mt19937 random(3);
    for (auto _ : state) {
        imaging::Raster fresh;
        if (cold) {
            bench::churn(random);
        } else {
            codecs::prepareFastPngRead(pictureSize.width(), pictureSize.height());
        }
        const Clock::time_point start = Clock::now();
        if (cold) fresh = imaging::Raster::uninitialized(size.width(), size.height());
        const double t = timedRead(thePicture, size, cold ? fresh : kept);
        if (t < 0) return state.SkipWithError("the picture could not be read");
        state.SetIterationTime(ms(Clock::now() - start) / 1000);
    }
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}
void BM_ReadPicture_Reduced_Warm(benchmark::State& state) {
    readBenchmark(state, true, false);
}
void BM_ReadPicture_OwnSize_Warm(benchmark::State& state) {
    readBenchmark(state, false, false);
}
void BM_ReadPicture_Reduced_Cold(benchmark::State& state) {
    readBenchmark(state, true, true);
}
void BM_ReadPicture_OwnSize_Cold(benchmark::State& state) {
    readBenchmark(state, false, true);
}

// The picture at its own size, decoded once.
imaging::Raster& devicePicture() {
    static imaging::Raster picture;
    if (picture.empty() && !thePicture.isEmpty()) {
        picture = imaging::Raster(pictureSize.width(), pictureSize.height());
        if (timedRead(thePicture, pictureSize, picture) < 0) picture.clear();
    }
    return picture;
}

// reduceArea of the decoded picture to the screen's size: into a kept raster, or a
// fresh one after allocation churn.
void reduceBenchmark(benchmark::State& state, bool cold) {
    const imaging::Raster& from = devicePicture();
    if (from.empty()) return state.SkipWithError("no picture of the desktop");
    imaging::Raster kept(screenSize.width(), screenSize.height());
    std::mt19937 random(3);
    for (auto _ : state) {
        imaging::Raster fresh;
        if (cold) bench::churn(random);
        const Clock::time_point start = Clock::now();
        if (cold) fresh = imaging::Raster::uninitialized(screenSize.width(), screenSize.height());
        imaging::reduceArea(from, cold ? fresh : kept);
        state.SetIterationTime(ms(Clock::now() - start) / 1000);
        benchmark::DoNotOptimize(cold ? fresh.bits() : kept.bits());
    }
}
void BM_ReduceArea_Warm(benchmark::State& state) {
    reduceBenchmark(state, false);
}
void BM_ReduceArea_Cold(benchmark::State& state) {
    reduceBenchmark(state, true);
}

// One bare request per iteration, its own fresh file then read reduced and at its own
// size (in turns which first; the rasters kept and the scratch made ready, as in a
// drawing), and reduceArea of the picture apart; the counters give the means.
void BM_ReductionOverBareRequest(benchmark::State& state) {
    if (!onPortal) return state.SkipWithError("no screenshot portal (not a Wayland desktop)");
    const imaging::Raster& from = devicePicture();
    if (from.empty()) return state.SkipWithError("no picture of the desktop");
    imaging::Raster screen(screenSize.width(), screenSize.height());
    imaging::Raster own(pictureSize.width(), pictureSize.height());
    imaging::Raster reducedApart(screenSize.width(), screenSize.height());
    double bare = 0, reduced = 0, ownSize = 0, reduceArea = 0;
    bool reducedFirst = true;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const QString file = bareRequest();
        const double b = ms(Clock::now() - start);
        if (file.isEmpty()) return state.SkipWithError("the portal gave no picture");
        double r = 0, o = 0;
        for (const bool reduce : {reducedFirst, !reducedFirst}) {
            codecs::prepareFastPngRead(pictureSize.width(), pictureSize.height());
            const double t =
                reduce ? timedRead(file, screenSize, screen) : timedRead(file, pictureSize, own);
            if (t < 0) return state.SkipWithError("the portal's picture could not be read");
            (reduce ? r : o) = t;
        }
        reducedFirst = !reducedFirst;
        QFile::remove(file);
        const Clock::time_point reduceStart = Clock::now();
        imaging::reduceArea(from, reducedApart);
        const double a = ms(Clock::now() - reduceStart);
        bare += b;
        reduced += r;
        ownSize += o;
        reduceArea += a;
        state.SetIterationTime((b + r + o + a) / 1000);
        settle(100);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare / n;
    state.counters["read_reduced_ms"] = reduced / n;
    state.counters["read_own_size_ms"] = ownSize / n;
    state.counters["reduction_ms"] = (reduced - ownSize) / n;
    state.counters["reduce_area_ms"] = reduceArea / n;
    state.counters["reduction_share"] = (reduced - ownSize) / bare;
    state.counters["reduce_area_share"] = reduceArea / bare;
    state.counters["picture_width"] = pictureSize.width();
    state.counters["screen_width"] = screenSize.width();
}

void BM_PortalRequestBare(benchmark::State& state) {
    if (!onPortal) return state.SkipWithError("no screenshot portal (not a Wayland desktop)");
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const QString file = bareRequest();
        state.SetIterationTime(ms(Clock::now() - start) / 1000);
        if (file.isEmpty()) return state.SkipWithError("the portal gave no picture");
        QFile::remove(file);
        settle(100);
    }
}

void BM_PortalRequestAndDecode(benchmark::State& state) {
    if (!onPortal) return state.SkipWithError("no screenshot portal (not a Wayland desktop)");
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const QString file = bareRequest();
        const QImage image(file);
        state.SetIterationTime(ms(Clock::now() - start) / 1000);
        if (image.isNull()) return state.SkipWithError("the portal gave no picture");
        QFile::remove(file);
        settle(100);
    }
}

// Counters: the parts of the freeze before the grab, the grab, and after it.
void freezeBenchmark(benchmark::State& state, bool cold) {
    Program& p = *theProgram;
    FirstPaint first(p.form25);
    double before = 0, grab = 0, after = 0;
    for (auto _ : state) {
        // Warm: the countdown before it has made the memory ready, as in the program.
        if (cold) {
            makeCold(p.form25);
        } else {
            overlay::prepareMemory(p.form25, p.platform);
        }
        const Clock::time_point start = Clock::now();
        const double t = first.freeze(p.form1);
        if (t < 0) return state.SkipWithError("the overlay did not show");
        state.SetIterationTime(t / 1000);
        before += ms(p.platform.grabStart - start);
        grab += ms(p.platform.grabEnd - p.platform.grabStart);
        after += ms(first.paintedAt() - p.platform.grabEnd);
        settle(300);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["before_grab_ms"] = before / n;
    state.counters["grab_ms"] = grab / n;
    state.counters["after_grab_ms"] = after / n;
}
void BM_FreezeWarm(benchmark::State& state) {
    freezeBenchmark(state, false);
}
void BM_FreezeCold(benchmark::State& state) {
    freezeBenchmark(state, true);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One bare request and one warm freeze per iteration, so that both meet the same
// state of the desktop: each after the same pause, with the launcher on the screen
// (the bare request, like the freeze, starts from the launcher), and taking turns
// which goes first, so that neither always follows the overlay's close (the desktop
// still mapping the launcher again) or always the other's screenshot. The counters
// give their means and medians; `ratio` is that of the medians, since one answer
// that a loaded desktop holds back for seconds would decide a ratio of the means
// (ratio_of_means). SCREENCHALK_BENCH_TRACE=1 prints each pair.
void BM_FreezeOverBareRequest(benchmark::State& state) {
    if (!onPortal) return state.SkipWithError("no screenshot portal (not a Wayland desktop)");
    Program& p = *theProgram;
    FirstPaint first(p.form25);
    const bool trace = qEnvironmentVariableIntValue("SCREENCHALK_BENCH_TRACE") != 0;
    // The program's first request out of the figures, as the bare client's first was
    // (main() took the desktop's picture with it): a first request costs more.
    settle(300);
    overlay::prepareMemory(p.form25, p.platform);
    if (first.freeze(p.form1) < 0) return state.SkipWithError("the overlay did not show");
    std::vector<double> bares, freezes, grabs;
    bool bareFirst = true;
    for (auto _ : state) {
        double b = -1, f = -1, g = 0;
        for (const bool bare : {bareFirst, !bareFirst}) {
            settle(300);
            if (bare) {
                const Clock::time_point start = Clock::now();
                const QString file = bareRequest();
                b = ms(Clock::now() - start);
                if (file.isEmpty()) return state.SkipWithError("the portal gave no picture");
                QFile::remove(file);
            } else {
                overlay::prepareMemory(p.form25, p.platform);  // as the countdown does
                f = first.freeze(p.form1);
                if (f < 0) return state.SkipWithError("the overlay did not show");
                g = ms(p.platform.grabEnd - p.platform.grabStart);
            }
        }
        if (trace)
            std::fprintf(stderr, "pair %zu (%s first): bare %.1f ms, freeze %.1f ms (grab %.1f)\n",
                         bares.size(), bareFirst ? "bare" : "freeze", b, f, g);
        bareFirst = !bareFirst;
        bares.push_back(b);
        freezes.push_back(f);
        grabs.push_back(g);
        state.SetIterationTime((b + f) / 1000);
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v) sum += x;
        return v.empty() ? 0 : sum / static_cast<double>(v.size());
    };
    state.counters["bare_ms"] = mean(bares);
    state.counters["freeze_ms"] = mean(freezes);
    state.counters["freeze_grab_ms"] = mean(grabs);  // the portal's answer and the picture read
    state.counters["bare_median_ms"] = median(bares);
    state.counters["freeze_median_ms"] = median(freezes);
    state.counters["bare_max_ms"] = *std::max_element(bares.begin(), bares.end());
    state.counters["freeze_max_ms"] = *std::max_element(freezes.begin(), freezes.end());
    state.counters["ratio"] = median(freezes) / median(bares);
    state.counters["ratio_of_means"] = mean(freezes) / mean(bares);
    state.counters["bare_retries"] = bareRetries;  // in the whole run
}

BENCHMARK(BM_DecodeWithQt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeIntoRaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPicture_Reduced_Warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_ReadPicture_OwnSize_Warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_ReadPicture_Reduced_Cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_ReadPicture_OwnSize_Cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_ReduceArea_Warm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ReduceArea_Cold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PortalRequestBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PortalRequestAndDecode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_PlatformGrab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ShowOverlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FreezeWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FreezeCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FreezeOverBareRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ReductionOverBareRequest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    ::benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "wayland_freeze_bench: needs a desktop (scripts/with-wayland or "
                     "scripts/with-xvfb)\n");
        return 0;
    }
    // As the program starts.
    platform::chooseQtPlatform();
    vcl::Application app("wayland_freeze_bench");
    Program program;
    program.form1.show();
    settle(500);
    theProgram = &program;
    onPortal = program.platform.placesWindowsItself();
    const platform::ScreenSize screen = program.platform.screenSize();
    screenSize = QSize(screen.width, screen.height);
    if (onPortal) {
        // A busy desktop, so that the picture's file is as large as a real one: a first
        // picture tells the output's device pixels.
        const QString shot = QStringLiteral("/tmp/wayland-freeze-bench.png");
        QSize device(1920, 1080);
        if (std::system(("grim " + shot.toStdString()).c_str()) == 0)
            device = QImageReader(shot).size();
        showBusyBackground(device);
        // The portal's own picture of it; grim's where the portal gives none.
        const QString file = bareRequest();
        QFile::remove(shot);
        if (!file.isEmpty() && QFile::rename(file, shot)) {
            thePicture = shot;
        } else if (std::system(("grim " + shot.toStdString()).c_str()) == 0) {
            thePicture = shot;
        }
        if (!thePicture.isEmpty()) pictureSize = QImageReader(thePicture).size();
    }
    std::fprintf(stderr, "desktop: %s; screen %dx%d, picture %dx%d\n",
                 onPortal ? "Wayland (screenshot portal)" : "X11", screenSize.width(),
                 screenSize.height(), pictureSize.width(), pictureSize.height());
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

#include "wayland_freeze_bench.moc"
