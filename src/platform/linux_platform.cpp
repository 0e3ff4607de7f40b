#include "platform/linux_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "codecs/png_fast.h"
#include "imaging/error_texts.h"
#include "platform/grab_failures.h"
#include "platform/qt_grab.h"
#include "platform/qt_save_dialog.h"
#include "platform/sound_length.h"
#include "platform/sound_player.h"
#include "platform/wayland/portal_layout.h"
#include "platform/wayland/portal_screenshot.h"
#include "platform/wayland/sway_focus.h"
#include "platform/x11/uncover_watch.h"
#include "platform/x11/x11_grab.h"

// C libraries with macros last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <canberra.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The desktop's default sound, which stands in for a file that cannot be played.
// Sound themes fall back from the full name to "bell".
constexpr const char* kDefaultSound = "bell-window-system";
constexpr const char* kInformationSound = "dialog-information";
constexpr std::chrono::milliseconds kLongestDefaultSound{5000};

bool qtOnX11() {
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

QNativeInterface::QX11Application* qtX11() {
    return qtOnX11() ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// Sends Qt's buffered X requests and waits until the server has handled them.
void syncQtWithServer() {
    QNativeInterface::QX11Application* x11 = qtX11();
    if (!x11) return;
    if (Display* display = x11->display()) {
        XSync(display, False);
    } else if (xcb_connection_t* connection = x11->connection()) {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

// Whether a compositing manager runs on the X screen (it owns _NET_WM_CM_S0).
bool compositing() {
    QNativeInterface::QX11Application* x11 = qtX11();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) return false;
    const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(display, selection) != None;
}

}  // namespace

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::~LinuxPlatform() = default;

namespace {

// XWayland names its outputs "XWAYLAND0", "XWAYLAND1"... (it has no extension of
// its own to ask), and Qt on X11 names its screens after the outputs.
bool onXWayland() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [](const QScreen* s) {
        return s->name().startsWith(QLatin1String("XWAYLAND"));
    });
}

}  // namespace

LinuxPlatform::Screen LinuxPlatform::screenAccess() {
    if (!qGuiApp) return Screen::X11;
    if (qtOnX11()) return onXWayland() ? Screen::Portal : Screen::X11;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return Screen::Portal;
    return Screen::Qt;
}

bool LinuxPlatform::placesWindowsItself() {
    return screenAccess() == Screen::Portal;
}

void LinuxPlatform::focusScreen(const ScreenPlace& screen) {
    if (screen.empty() || screenAccess() != Screen::Portal) return;
    const char* sway = std::getenv("SWAYSOCK");
    if (sway == nullptr || *sway == '\0') return;
    swayFocusOutputAt(sway, screen.units.topLeft());
}

void LinuxPlatform::prepareGrab(int width, int height) {
    switch (screenAccess()) {
        case Screen::X11:
            if (X11ScreenGrabber* grabber = x11()) grabber->prepare(width, height);
            return;
        case Screen::Portal:
            // The scratch for decoding the portal's picture of the whole desktop, in the
            // pixels the last one had (a desktop with a scaled output hands out more
            // than its logical size).
            if (qGuiApp) {
                const QSize last = portal_ ? portal_->lastPictureSize() : QSize();
                const QSize size = last.isValid() ? last : portalPictureSize(portalOutputs());
                if (!size.isEmpty()) codecs::prepareFastPngRead(size.width(), size.height());
            }
            return;
        case Screen::Qt:
            return;
    }
}

X11ScreenGrabber* LinuxPlatform::x11() {
    if (!x11Tried_) {
        x11Tried_ = true;
        // The same server as Qt's, should Qt have been pointed elsewhere than $DISPLAY.
        std::string name;
        if (QNativeInterface::QX11Application* qt = qtX11())
            if (Display* display = qt->display()) name = DisplayString(display);
        auto grabber = std::make_unique<X11ScreenGrabber>(name);
        if (grabber->connected()) x11_ = std::move(grabber);
    }
    return x11_.get();
}

SoundPlayer& LinuxPlatform::sound() {
    if (!sound_) sound_ = std::make_unique<SoundPlayer>();
    return *sound_;
}

ScreenSize LinuxPlatform::screenSize() {
    if (qGuiApp) {
        const ScreenPlace screen = drawingScreen();
        if (!screen.empty()) return ScreenSize{screen.device.width(), screen.device.height()};
    }
    if (screenAccess() == Screen::X11)
        if (X11ScreenGrabber* grabber = x11()) return grabber->rootSize();
    return {};
}

GrabResult LinuxPlatform::grabScreen(int left, int top, imaging::Raster& into) {
    // The program's screen coordinates start at the top-left corner of the drawing's
    // screen, which need not be the desktop's (a primary monitor on the right, a
    // projector left of it). Qt keeps that corner in the same place in device and in
    // scaled coordinates, on X11 the corner's place on the root window.
    const ScreenPlace screen = qGuiApp ? drawingScreen() : ScreenPlace{};
    const QPoint origin = screen.device.topLeft();
    const int x = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(left) + origin.x(), INT32_MIN, INT32_MAX));
    const int y = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(top) + origin.y(), INT32_MIN, INT32_MAX));
    switch (screenAccess()) {
        case Screen::Portal:
            return grabThroughPortal(screen, left, top, into);
        case Screen::X11:
            if (X11ScreenGrabber* grabber = x11()) {
                if (grabber->grab(x, y, into)) return {};
                // Qt's grab would ask the same server for the same pixels.
                if (grabber->lastError() != 0) return {grab_failures::xError(grabber->lastError())};
            }
            break;
        case Screen::Qt:
            break;
    }
    if (grabWithQt(screenNamed(screen.name), x, y, into)) return {};
    return {grab_failures::unavailable()};
}

// The desktop's screens as the portal's picture lays them out: on X11 (XWayland) a
// screen's place on the X root, whose pixels are the compositor's logical ones (Qt
// keeps a screen's corner at its place there and counts its size in device pixels,
// which on X11 are the root's); with Qt's Wayland platform its place in Qt's units,
// which are the compositor's logical pixels there, and its own device pixels.
std::vector<PortalOutput> LinuxPlatform::portalOutputs() {
    std::vector<PortalOutput> outputs;
    const bool x11 = qtOnX11();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const ScreenPlace place = placeOf(*screen);
        outputs.push_back({x11 ? place.device : place.units, place.device.size()});
    }
    return outputs;
}

// `left` and `top` count from the top-left corner of `screen`, in its pixels.
GrabResult LinuxPlatform::grabThroughPortal(const ScreenPlace& screen, int left, int top,
                                            imaging::Raster& into) {
    if (into.empty()) return {};
    const QList<QScreen*> screens = QGuiApplication::screens();
    const qsizetype index = screens.indexOf(screenNamed(screen.name));
    if (index < 0) return {grab_failures::unavailable()};
    const std::vector<PortalOutput> outputs = portalOutputs();
    if (!portal_) portal_ = std::make_unique<PortalScreenshot>(QDBusConnection::sessionBus());
    portal_->setWaitListener(waitListener_);
    const PortalFrame frame = portalFrame(outputs, static_cast<std::size_t>(index));
    QString failure = portal_->take(frame.expected, frame.origin, left, top, into);
    return {std::move(failure), portal_->cancelled()};
}

void LinuxPlatform::setGrabWaitListener(GrabWaitListener* listener) {
    waitListener_ = listener;
}

void LinuxPlatform::cancelGrab() {
    if (portal_) portal_->cancel();
}

// The wait comes from bench/settle_probe, under Xvfb: a 50 x 200 window at (0, 0)
// over another program's window is moved to x = -55 as the launcher is, then
// settleFor(t), then the grab. Under a Qt window (which repaints uncovered parts
// itself) the moved window's pixels were still on the screen in some grabs with no
// wait or a very short one on an overloaded processor, never from 20 ms on. Under
// xmessage, whose background the server paints, every grab was clean. kSettleTime
// is 50 ms: the shortest always-clean wait with room for programs that take longer
// to repaint than a plain fill. The user does not notice it: it follows the beep.
// Without a compositing manager the uncovered programs paint the screen themselves,
// in as many steps as they like (a background first, the text later): no read of
// the screen can tell when they are done, so the wait stays fixed.
//
// A Wayland compositor keeps every window's last picture, X11 ones included (XWayland
// gives each its own), so nothing under a window that moves away has to repaint:
// the desktop shows the uncovered part at its next frame (17 ms at 60 Hz). The
// portal's screenshot is taken well after that (its answer takes several frames),
// so there the wait is left out and only Qt's requests are sent.
//
// A compositing window manager (metacity, xfwm4, mutter, and most X11 desktops)
// also keeps every window's picture, and paints the place a window left in one of
// its own later frames, whole, or a few frames later after a fade. There the place
// the window covered is read before it goes and then every few milliseconds after,
// until UncoverWatch (x11/uncover_watch.h) sees the window gone and the place still;
// at most kCompositedSettleTime, the fixed wait this replaced, which under Xvfb was
// long enough on a loaded machine for a screen of 1920 x 1080. A place that cannot be
// read waits the whole bound. A manager that composes in software needs longer for a
// larger screen: KDE's at 3840 x 2160 on a busy processor left the launcher's place
// untouched past that bound, and the grab then froze the whole launcher, frame and
// all, into the picture. So while every read still shows the place exactly as it
// was (the manager has not painted one frame there since), the wait goes on, up to
// kUnpaintedSettleTime; once it is painted, the watch's time for a place that moved
// to come to rest. A place that changes within the usual bound is bounded as before,
// even when it never comes to rest (a video beneath the launcher) or keeps looking
// like the window (a desktop of the launcher's own grey).
//
// The window's own rectangle tells whether it has gone, not its frame's: the
// manager paints a framed window and its frame as one picture, so they leave in the
// same frame, and a frame's outer edge is often an invisible border or a shadow that
// shows the desktop before and after alike (over a dark desktop metacity's matched
// it in two tiles of five, which no watch could tell from a window that stays).
// Whether the screen is still is read over the frame and a margin of kShadowMargin
// around it, where managers draw a window's shadow: GNOME's can take the shadow
// away a frame after the window itself (uncover_watch.h). With each read the
// manager's hold on the window is asked for, just before and just after it.
//
// Between two drawings the launcher mostly comes back to the same place over the
// same desktop. What the place showed when a watch ended by the stillness is kept,
// and the next watch of the same place is ready as soon as a read made after the
// manager let go equals it: that saves the stillness (20 ms) in most drawings. A
// watch that ended that way keeps the picture it had, so that every picture relied
// on was itself seen still after the manager let go.
struct LinuxPlatform::Leaving {
    RootArea area;  // the window, its frame and the margin, clipped to the screen
    UncoverWatch::Inner window;
    unsigned long id = 0;
    std::unique_ptr<UncoverWatch> watch;
};

struct LinuxPlatform::AtRest {
    RootArea area;
    UncoverWatch::Inner window;
    imaging::Raster picture;
};

namespace {

// Wider than the shadows of GNOME's, Xfce's and KDE's managers (mutter's reaches
// 26 px below a window), in device-independent pixels.
constexpr int kShadowMargin = 32;

double devicePixelRatioOf(WId window) {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() != nullptr && w->winId() == window) return w->devicePixelRatio();
    return 1.0;
}

}  // namespace

void LinuxPlatform::noteWindowLeaving(WId window) {
    leaving_.reset();
    if (screenAccess() != Screen::X11 || !compositing()) return;
    X11ScreenGrabber* grabber = x11();
    if (grabber == nullptr) return;
    // Whatever Qt still has to send about the window reaches the server first.
    syncQtWithServer();
    const auto id = static_cast<unsigned long>(window);
    const std::optional<RootArea> own = grabber->placeOf(id);
    if (!own) return;
    const RootArea frame = grabber->frameOf(id).value_or(*own);
    const ScreenSize root = grabber->rootSize();
    const int margin =
        static_cast<int>(std::ceil(kShadowMargin * std::max(1.0, devicePixelRatioOf(window))));
    const int x0 = std::max(std::min(frame.x, own->x) - margin, 0);
    const int y0 = std::max(std::min(frame.y, own->y) - margin, 0);
    const int x1 = std::min(std::max(frame.x + frame.width, own->x + own->width) + margin,
                            std::max(root.width, own->x + own->width));
    const int y1 = std::min(std::max(frame.y + frame.height, own->y + own->height) + margin,
                            std::max(root.height, own->y + own->height));
    // A window off the screen leaves nothing to watch: ready at once.
    const bool onScreen = own->width > 0 && own->height > 0;
    const RootArea area{x0, y0, onScreen ? x1 - x0 : 0, onScreen ? y1 - y0 : 0};
    const UncoverWatch::Inner inner{own->x - x0, own->y - y0, own->width, own->height};
    imaging::Raster before(area.width, area.height);
    if (!before.empty() &&
        !grabber->grab(area.x, area.y, before, X11ScreenGrabber::Method::GetImage))
        return;
    imaging::Raster atRest;
    if (atRest_ && atRest_->area == area && atRest_->window == inner) atRest = atRest_->picture;
    leaving_ = std::make_unique<Leaving>(
        Leaving{area, inner, id,
                std::make_unique<UncoverWatch>(std::move(before), inner, std::move(atRest))});
}

// GNOME's window manager (mutter, on X11 too) shrinks a closing normal window or
// dialog for about a tenth of a second, starting two frames after the window went,
// and paints the see-through window a level off wherever it passes (seen under Xvfb
// with a 50 x 200 window over mutter's desktop: the place first shows what lies
// beneath, but for 33 pixels; 30 ms later up to 4500 pixels are one level off, and
// only 115-130 ms after the unmap is the place exactly what lies beneath). No watch
// of the place can tell that first frame from the last. Utility windows (and menus,
// hints) close without an animation there and in GNOME Shell, and the place is exact
// in the first frame after the unmap: the window becomes one for its going. The
// change is sent on Qt's own connection, so that the manager learns of it after the
// window became see-through and before it is unmapped: the window is never seen in
// another kind. It gets its own kind back before it is mapped again, when a manager
// reads it anew.
void LinuxPlatform::windowGoingAtOnce(WId window) {
    if (screenAccess() != Screen::X11 || !compositing()) return;
    QNativeInterface::QX11Application* x11 = qtX11();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr || window == 0) return;
    const auto id = static_cast<Window>(window);
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    if (ownKinds_.find(window) == ownKinds_.end()) {
        std::vector<unsigned long> kinds;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, id, type, 0, 32, False, XA_ATOM, &actual, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            if (actual == XA_ATOM && format == 32) {
                const auto* atoms = reinterpret_cast<const unsigned long*>(data);
                kinds.assign(atoms, atoms + count);
            }
            XFree(data);
        }
        ownKinds_.emplace(window, std::move(kinds));
    }
    const Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, id, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&utility), 1);
}

void LinuxPlatform::windowBack(WId window) {
    const auto own = ownKinds_.find(window);
    if (own == ownKinds_.end()) return;
    const std::vector<unsigned long> kinds = std::move(own->second);
    ownKinds_.erase(own);
    QNativeInterface::QX11Application* x11 = qtX11();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) return;
    const auto id = static_cast<Window>(window);
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    if (kinds.empty()) {
        XDeleteProperty(display, id, type);
    } else {
        XChangeProperty(display, id, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kinds.data()),
                        static_cast<int>(kinds.size()));
    }
}

void LinuxPlatform::settleDisplay() {
    const std::unique_ptr<Leaving> leaving = std::move(leaving_);
    lastSettle_ = {};
    if (screenAccess() == Screen::Portal) {
        settleFor(std::chrono::milliseconds{0});
        return;
    }
    if (!compositing()) {
        settleFor(kSettleTime);
        return;
    }
    if (leaving) {
        settleUntilUncovered(*leaving);
        return;
    }
    settleFor(kCompositedSettleTime);
}

void LinuxPlatform::settleUntilUncovered(Leaving& leaving) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point usual = start + kCompositedSettleTime;
    const Clock::time_point longest = start + kUnpaintedSettleTime;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    syncQtWithServer();
    X11ScreenGrabber* grabber = x11();
    imaging::Raster now(leaving.area.width, leaving.area.height);
    lastSettle_.watched = true;
    bool readable = grabber != nullptr;
    // Past the usual bound, the moment the untouched place was first painted: from
    // there it has the watch's time to come to rest after motion.
    std::optional<Clock::time_point> paintedLate;
    const auto goOn = [&](Clock::time_point t) {
        if (t < usual) return true;
        if (!readable || t >= longest) return false;
        if (leaving.watch->untouched()) return true;
        return paintedLate && t < *paintedLate + UncoverWatch::kSteadyAfterMotion;
    };
    for (Clock::time_point t = Clock::now(); goOn(t); t = Clock::now()) {
        if (readable) {
            const bool untouched = leaving.watch->untouched();
            // Unknown (the window cannot be asked about) counts as let go: the
            // place alone decides, as it did before the manager could be asked.
            const bool releasedBefore = grabber->withdrawn(leaving.id).value_or(true);
            readable = now.empty() || grabber->grab(leaving.area.x, leaving.area.y, now,
                                                    X11ScreenGrabber::Method::GetImage);
            ++lastSettle_.reads;
            // The moment of the read is when the server answered it.
            const Clock::time_point at = Clock::now();
            const bool releasedAfter =
                releasedBefore || grabber->withdrawn(leaving.id).value_or(true);
            const UncoverWatch::Hold hold = releasedBefore  ? UncoverWatch::Hold::Released
                                            : releasedAfter ? UncoverWatch::Hold::Releasing
                                                            : UncoverWatch::Hold::Held;
            if (readable && leaving.watch->look(now, at, hold)) break;
            if (untouched && !leaving.watch->untouched() && at >= usual) paintedLate = at;
        }
        // Our own windows may have to repaint too: keep handling their events.
        QThread::usleep(2000);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    syncQtWithServer();
    lastSettle_.ready = leaving.watch->ready();
    lastSettle_.waited =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    lastSettle_.tilesLeft = leaving.watch->tilesLeft();
    lastSettle_.tiles = leaving.watch->tiles();
    lastSettle_.motions = leaving.watch->motions();
    lastSettle_.goneEarly = leaving.watch->goneEarly();
    lastSettle_.sawAtRest = leaving.watch->sawAtRest();
    if (lastSettle_.ready && !lastSettle_.sawAtRest)
        atRest_ = std::make_unique<AtRest>(
            AtRest{leaving.area, leaving.window, leaving.watch->lastRead()});
}

void LinuxPlatform::settleFor(std::chrono::milliseconds wait) {
    if (!qGuiApp) {
        QThread::msleep(static_cast<unsigned long>(std::max<std::int64_t>(wait.count(), 0)));
        return;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    syncQtWithServer();
    // Our own windows may have to repaint too: keep handling their events meanwhile.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + wait;
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        QThread::msleep(static_cast<unsigned long>(std::min<std::int64_t>(left.count(), 5)));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    syncQtWithServer();
}

void LinuxPlatform::playSoundFile(const std::string& path) {
    SoundPlayer& player = sound();
    std::chrono::milliseconds limit = kLongestSound;
    if (const std::optional<std::chrono::milliseconds> length = soundFileLength(path))
        limit = std::min(limit, *length + kSoundSlack);
    const int code = player.playFile(path, limit);
    // Stopped for taking too long: it did play, so no stand-in either.
    if (code == CA_SUCCESS || code == CA_ERROR_CANCELED) return;
    player.playEvent(kDefaultSound, kLongestDefaultSound);
}

void LinuxPlatform::messageBeep(Beep kind) {
    sound().startEvent(kind == Beep::IconInformation ? kInformationSound : kDefaultSound);
}

bool LinuxPlatform::leftButtonDown() {
    if (!qGuiApp || qtOnX11())
        if (X11ScreenGrabber* grabber = x11())
            if (const std::optional<bool> held = grabber->leftButtonDown()) return *held;
    return qGuiApp && (QGuiApplication::mouseButtons() & Qt::LeftButton);
}

void LinuxPlatform::setClipboardPicture(imaging::RasterView picture) {
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (clipboard == nullptr) throw std::runtime_error(imaging::texts::kClipboardUnavailable);
    QImage image;
    if (!picture.empty()) {
        // A copy: the clipboard keeps it after the picture is gone.
        image = QImage(picture.width(), picture.height(), QImage::Format_BGR888);
        if (image.isNull()) throw std::bad_alloc();
        const auto bytes = static_cast<std::size_t>(picture.width()) * 3;
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(image.scanLine(y), picture.scanLine(y), bytes);
    }
    clipboard->setImage(image);
}

void LinuxPlatform::clearClipboard() {
    if (qGuiApp) QGuiApplication::clipboard()->clear();
}

void LinuxPlatform::reportError(const QString& text) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(imaging::texts::kErrorTitle), text,
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<SaveDialogChoice> LinuxPlatform::runSaveDialog(const SaveDialogSettings& settings) {
    if (!saveDialog_) saveDialog_ = std::make_unique<QtSaveDialog>();
    return saveDialog_->run(settings);
}

}  // namespace platform
