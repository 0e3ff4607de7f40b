// How long after one of our windows moves away does the screen still show it?
//
// Run under an X server without a window manager (scripts/with-xvfb). Another
// program's window (a second process: this program with "under", a Qt window that
// paints itself, or xmessage, whose background the server paints) lies at (0, 0);
// a 50 x 200 window of this program lies on top of it. Each trial moves the small
// window to x = -55 the way the launcher does, waits t ms the way
// LinuxPlatform::settleFor does, grabs the place it left and counts it as dirty when
// any pixel of its colour is still there. Then it moves back and waits until it is
// fully painted again. The waits are taken in turn, so that slow spells hit all alike.
//
//   settle_probe [--under=qt|xmessage] [--reps=30] [--waits=0,10,20,50,100,150,200,300]
//                [--load=N]   (N busy processes beside it for the whole run)
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/raster.h"
#include "platform/linux_platform.h"
#include "platform/x11/x11_grab.h"

namespace {

constexpr QRgb kUnderColour = 0x0080FF;  // the other program's window
constexpr QRgb kMovedColour = 0xFF00FF;  // the window that moves away
constexpr int kUnderSize = 300;

class Filled : public QWidget {
  public:
    explicit Filled(QRgb colour) : colour_(colour) {
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(colour_)); }

  private:
    QRgb colour_;
};

bool isColour(const imaging::TRGBStr& p, QRgb c) {
    return p.R == qRed(c) && p.G == qGreen(c) && p.B == qBlue(c);
}

// Pixels of `colour` in the w x h rectangle at (left, top) of the screen.
int countColour(platform::X11ScreenGrabber& grabber, int w, int h, QRgb colour, int left = 0,
                int top = 0) {
    imaging::Raster r(w, h);
    if (!grabber.grab(left, top, r)) return -1;
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) n += isColour(r.pixel(x, y), colour);
    return n;
}

// Handles events until `done` holds or `ms` passed; false on timeout.
template <class Done>
bool waitUntil(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

int runUnder() {
    Filled window(kUnderColour);
    window.setGeometry(0, 0, kUnderSize, kUnderSize);
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "under") == 0) return runUnder();

    std::string under = "qt";
    int reps = 30, load = 0;
    std::vector<int> waits = {0, 10, 20, 50, 100, 150, 200, 300};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--under=", 0) == 0)
            under = a.substr(8);
        else if (a.rfind("--reps=", 0) == 0)
            reps = std::stoi(a.substr(7));
        else if (a.rfind("--load=", 0) == 0)
            load = std::stoi(a.substr(7));
        else if (a.rfind("--waits=", 0) == 0) {
            waits.clear();
            std::string list = a.substr(8);
            for (std::size_t p = 0; p < list.size();) {
                const std::size_t q = list.find(',', p);
                waits.push_back(std::stoi(list.substr(p, q - p)));
                p = q == std::string::npos ? list.size() : q + 1;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    platform::X11ScreenGrabber grabber;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !grabber.connected()) {
        std::fprintf(stderr, "settle_probe: needs an X server (run it under scripts/with-xvfb)\n");
        return 1;
    }

    std::vector<pid_t> burners;
    for (int i = 0; i < load; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (pid > 0) burners.push_back(pid);
    }
    const auto stopBurners = [&] {
        for (pid_t pid : burners) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    };

    QProcess other;
    if (under == "qt") {
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("under")});
    } else {
        other.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-geometry"), QStringLiteral("%1x%1+0+0").arg(kUnderSize),
                     QStringLiteral("-bg"), QStringLiteral("#0080ff"), QStringLiteral("-fg"),
                     QStringLiteral("#0080ff"), QStringLiteral(" ")});
    }
    const int underArea = 100 * 100;
    if (!other.waitForStarted(5000) ||
        !waitUntil(
            [&] { return countColour(grabber, 100, 100, kUnderColour, 40, 40) == underArea; },
            10000)) {
        std::fprintf(stderr, "settle_probe: the other window did not appear\n");
        other.kill();
        other.waitForFinished(3000);
        stopBurners();
        return 1;
    }

    Filled moved(kMovedColour);
    moved.setGeometry(0, 0, 50, 200);
    moved.show();

    std::vector<int> dirty(waits.size(), 0), worst(waits.size(), 0);
    int failures = 0;
    for (int rep = 0; rep < reps; ++rep) {
        for (std::size_t i = 0; i < waits.size(); ++i) {
            moved.move(0, 0);
            if (!waitUntil([&] { return countColour(grabber, 50, 200, kMovedColour) == 50 * 200; },
                           5000)) {
                ++failures;
                continue;
            }
            moved.move(-55, 0);
            platform::LinuxPlatform::settleFor(std::chrono::milliseconds(waits[i]));
            const int left = countColour(grabber, 50, 200, kMovedColour);
            if (left != 0) ++dirty[i];
            worst[i] = std::max(worst[i], left);
        }
    }
    other.kill();
    other.waitForFinished(3000);
    stopBurners();

    std::printf("under=%s load=%d reps=%d%s\n", under.c_str(), load, reps,
                failures ? " (some trials could not start)" : "");
    std::printf("%8s %8s %14s\n", "wait ms", "dirty", "worst pixels");
    for (std::size_t i = 0; i < waits.size(); ++i)
        std::printf("%8d %5d/%-3d %14d\n", waits[i], dirty[i], reps, worst[i]);
    return 0;
}
