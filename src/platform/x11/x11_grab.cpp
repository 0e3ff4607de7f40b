#include "platform/x11/x11_grab.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/pixel_convert.h"
#include "imaging/transform_engine.h"

// Xlib last: its macros (None, Status, Bool, ...) must not reach other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace platform {

namespace {

// Catches the X errors of one connection while it is alive, so that a refused
// request (a shared-memory attach from another machine, a read outside the screen)
// becomes a return value instead of Xlib's default handler, which ends the process.
// Errors of other connections (Qt's own) still go to the handler that was installed.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : lock_(mutex()) {
        display_ = display;
        error_ = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() {
        XSetErrorHandler(previous_);
        display_ = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error seen so far, after a round trip that makes sure every request
    // sent before has been answered.
    int syncedError() {
        XSync(display_, False);
        return error_;
    }
    // The first error seen so far, without a round trip: enough right after a request
    // that waited for its reply, since the server handles requests in order and Xlib
    // has handled every error that came before the reply.
    int error() const { return error_; }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int handle(Display* display, XErrorEvent* event) {
        if (display == display_) {
            if (error_ == 0) error_ = event->error_code;
            return 0;
        }
        return previous_ ? previous_(display, event) : 0;
    }

    std::lock_guard<std::mutex> lock_;
    static inline Display* display_ = nullptr;
    static inline int error_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

struct ImageDeleter {
    void operator()(XImage* image) const noexcept {
        if (image) XDestroyImage(image);
    }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// How a channel mask turns a pixel value into an 8-bit channel.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long max = 0;

    explicit Channel(unsigned long m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    std::uint8_t of(unsigned long pixel) const noexcept {
        if (max == 0) return 0;
        const unsigned long v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// Rows read per request: a sixteenth of the picture, so that the strip (held only for
// a grab) stays small beside the layers at any screen size and a grab makes as many
// requests at any size; a small picture in one strip of up to kMinStripBytes of
// 32-bit pixels.
constexpr int kStrips = 16;
constexpr std::size_t kMinStripBytes = std::size_t{64} << 10;
int stripRows(int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t rows = std::max<std::size_t>(
        {1, kMinStripBytes / rowBytes, static_cast<std::size_t>((height + kStrips - 1) / kStrips)});
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(height), rows));
}

}  // namespace

struct X11ScreenGrabber::Impl {
    std::string name;
    Display* display = nullptr;
    bool opened = false;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    bool shmOffered = false;
    bool shmFailed = false;
    int lastError = 0;
    Atom wmState = 0;

    XShmSegmentInfo segment{};
    std::size_t segmentBytes = 0;
    XImage* shmImage = nullptr;
    bool detachSent = false;

    ~Impl() {
        dropSegment();
        if (display) XCloseDisplay(display);
    }

    bool open() {
        if (opened) return display != nullptr;
        opened = true;
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!display) return false;
        const int screen = DefaultScreen(display);
        root = RootWindow(display, screen);
        XWindowAttributes attributes{};
        {
            ErrorTrap trap(display);
            if (!XGetWindowAttributes(display, root, &attributes) || trap.syncedError() != 0) {
                XCloseDisplay(display);
                display = nullptr;
                return false;
            }
        }
        visual = attributes.visual;
        depth = attributes.depth;
        colormap = attributes.colormap;
        shmOffered = XShmQueryExtension(display) == True;
        return true;
    }

    // Asks the server to let go of the segment, without waiting: dropSegment() then
    // finds it done. Errors wait on the connection for the next round trip, which
    // dropSegment() makes with its trap in place.
    void sendDetach() {
        if (!shmImage || detachSent) return;
        XShmDetach(display, &segment);
        XFlush(display);
        detachSent = true;
    }

    void dropSegment() {
        if (!shmImage) return;
        {
            ErrorTrap trap(display);
            if (!detachSent) XShmDetach(display, &segment);
            trap.syncedError();
        }
        detachSent = false;
        XDestroyImage(shmImage);  // frees only the structure: the data is the segment
        shmImage = nullptr;
        shmdt(segment.shmaddr);
        segment = XShmSegmentInfo{};
        segmentBytes = 0;
    }

    // A shared-memory image of width x height attached to the server. The segment is
    // kept for the strips of a grab (and from prepare() to the grab) and serves any
    // image that fits in it; only the image's description is made anew for another
    // size. The image refers to
    // `segment` (Xlib keeps its address), so the segment's description lives in this
    // object.
    XImage* sharedImage(int width, int height) {
        if (shmImage && shmImage->width == width && shmImage->height == height) return shmImage;
        if (shmImage) {
            XImage* image =
                XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height);
            if (image && static_cast<std::size_t>(image->bytes_per_line) *
                                 static_cast<std::size_t>(height) <=
                             segmentBytes) {
                image->data = segment.shmaddr;
                XDestroyImage(shmImage);  // frees only the structure
                shmImage = image;
                return shmImage;
            }
            if (image) XDestroyImage(image);
        }
        dropSegment();
        segment = XShmSegmentInfo{};
        XImage* image =
            XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height);
        if (!image) return nullptr;
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            return nullptr;
        }
        void* address = shmat(segment.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            return nullptr;
        }
        segment.shmaddr = image->data = static_cast<char*>(address);
        segmentBytes = bytes;
        segment.readOnly = False;
        int error = 0;
        {
            ErrorTrap trap(display);
            const Bool attached = XShmAttach(display, &segment);
            error = trap.syncedError();
            if (!attached && error == 0) error = BadAccess;
        }
        // Marked for removal now: the segment goes away once both sides detach, also
        // when the program ends without cleaning up.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (error != 0) {
            // A server on another machine, or one that refuses: no shared memory on
            // this connection from now on.
            shmFailed = true;
            XDestroyImage(image);
            shmdt(address);
            segment = XShmSegmentInfo{};
            segmentBytes = 0;
            return nullptr;
        }
        shmImage = image;
        return shmImage;
    }

    bool readShared(int x, int y, int width, int height, const XImage*& out) {
        if (!shmOffered || shmFailed) return false;
        XImage* image = sharedImage(width, height);
        if (!image) return false;
        ErrorTrap trap(display);
        const Bool ok = XShmGetImage(display, root, image, x, y, AllPlanes);
        lastError = trap.error();
        if (lastError != 0 || !ok) return false;
        out = image;
        return true;
    }

    ImagePtr readPlain(int x, int y, int width, int height) {
        ErrorTrap trap(display);
        ImagePtr image(XGetImage(display, root, x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), AllPlanes, ZPixmap));
        lastError = trap.error();
        if (lastError != 0) return nullptr;
        return image;
    }

    // Copies the image into the raster with its top-left corner at (toX, toY).
    bool convert(const XImage& image, imaging::Raster& into, int toX, int toY) {
        const int width = image.width;
        const int height = image.height;
        const bool trueColor = visual->c_class == TrueColor || visual->c_class == DirectColor;
        const bool bgrx = trueColor && image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                          std::endian::native == std::endian::little &&
                          visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                          visual->blue_mask == 0xFF;
        if (bgrx) {
            // A whole screen is millions of pixels: both cores share the rows.
            imaging::detail::forRowChunks(
                height, static_cast<std::int64_t>(width) * height, imaging::detail::bestEngine(),
                [&](int first, int last, int) {
                    for (int y = first; y < last; ++y) {
                        const auto* from = reinterpret_cast<const std::uint8_t*>(image.data) +
                                           static_cast<std::size_t>(image.bytes_per_line) * y;
                        imaging::convertBgrxToBgr(from, into.scanLine(toY + y) + 3 * toX,
                                                  static_cast<std::size_t>(width));
                    }
                });
            return true;
        }
        auto& img = const_cast<XImage&>(image);  // XGetPixel takes a non-const image
        if (trueColor) {
            const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
            for (int y = 0; y < height; ++y) {
                imaging::TRGBStr* row = into.row(toY + y) + toX;
                for (int x = 0; x < width; ++x) {
                    const unsigned long p = XGetPixel(&img, x, y);
                    row[x] = imaging::TRGBStr{blue.of(p), green.of(p), red.of(p)};
                }
            }
            return true;
        }
        // Colour-mapped visuals: look every cell up once.
        const int cells = visual->map_entries;
        if (cells <= 0 || cells > 65536) return false;
        std::vector<XColor> colours(static_cast<std::size_t>(cells));
        for (int i = 0; i < cells; ++i) colours[static_cast<std::size_t>(i)].pixel = i;
        {
            ErrorTrap trap(display);
            XQueryColors(display, colormap, colours.data(), cells);
            lastError = trap.syncedError();
            if (lastError != 0) return false;
        }
        for (int y = 0; y < height; ++y) {
            imaging::TRGBStr* row = into.row(toY + y) + toX;
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(&img, x, y);
                if (p >= static_cast<unsigned long>(cells)) {
                    row[x] = imaging::TRGBStr{};
                    continue;
                }
                const XColor& c = colours[p];
                row[x] = imaging::TRGBStr{static_cast<std::uint8_t>(c.blue >> 8),
                                          static_cast<std::uint8_t>(c.green >> 8),
                                          static_cast<std::uint8_t>(c.red >> 8)};
            }
        }
        return true;
    }
};

X11ScreenGrabber::X11ScreenGrabber(std::string displayName) : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(displayName);
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

bool X11ScreenGrabber::connected() {
    return impl_->open();
}

bool X11ScreenGrabber::sharedMemoryUsable() {
    return impl_->open() && impl_->shmOffered && !impl_->shmFailed;
}

ScreenSize X11ScreenGrabber::rootSize() {
    if (!impl_->open()) return {};
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ErrorTrap trap(impl_->display);
    if (!XGetGeometry(impl_->display, impl_->root, &root, &x, &y, &width, &height, &border,
                      &depth) ||
        trap.error() != 0)
        return {};
    return ScreenSize{static_cast<int>(width), static_cast<int>(height)};
}

void X11ScreenGrabber::prepare(int width, int height) {
    if (width <= 0 || height <= 0 || !sharedMemoryUsable()) return;
    const int rows = stripRows(width, height);
    XImage* image = impl_->sharedImage(width, rows);
    if (image == nullptr) return;
    std::memset(image->data, 0, impl_->segmentBytes);
    // The server's side of the segment is made ready by one read too; what it reads
    // is overwritten by the grab and goes nowhere else.
    const ScreenSize root = rootSize();
    const int readWidth = std::min(width, root.width);
    const int readRows = std::min(rows, root.height);
    const int lastError = impl_->lastError;
    const XImage* read = nullptr;
    if (readWidth > 0 && readRows > 0) impl_->readShared(0, 0, readWidth, readRows, read);
    impl_->lastError = lastError;
}

int X11ScreenGrabber::lastError() const {
    return impl_->lastError;
}

bool X11ScreenGrabber::grab(int left, int top, imaging::Raster& into, Method method) {
    impl_->lastError = 0;
    if (into.empty()) return true;
    if (!impl_->open()) return false;
    if (method == Method::SharedMemory && !sharedMemoryUsable()) return false;
    const ScreenSize root = rootSize();
    if (root.width <= 0 || root.height <= 0) return false;

    // The part of the rectangle that lies on the root window.
    const std::int64_t right = std::int64_t{left} + into.width();
    const std::int64_t bottom = std::int64_t{top} + into.height();
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = static_cast<int>(std::min<std::int64_t>(right, root.width));
    const int y1 = static_cast<int>(std::min<std::int64_t>(bottom, root.height));
    const bool whole = x0 == left && y0 == top && x1 == right && y1 == bottom;
    if (!whole) into.fill(imaging::TRGBStr{});
    if (x0 >= x1 || y0 >= y1) return true;
    const int width = x1 - x0;
    const int height = y1 - y0;

    // Strip by strip into the raster: the shared segment stays a strip's size instead
    // of a second copy of the screen. The server is held for the strips, so that they
    // all show the same moment.
    const int rows = stripRows(width, height);
    const bool strips = rows < height;
    if (strips) XGrabServer(impl_->display);
    bool shared = method != Method::GetImage;
    bool ok = true;
    bool released = false;
    for (int y = 0; ok && y < height; y += rows) {
        // The last strip ends at the bottom edge (it may read a few rows again).
        const int strip = std::min(y, height - rows);
        const int toY = y0 + strip - top;
        if (shared) {
            const XImage* image = nullptr;
            if (impl_->readShared(x0, y0 + strip, width, rows, image)) {
                if (y + rows >= height) {
                    // The last strip is read: the server goes on, and lets go of the
                    // segment, while this side converts it.
                    if (strips) XUngrabServer(impl_->display);
                    impl_->sendDetach();
                    released = true;
                }
                ok = impl_->convert(*image, into, x0 - left, toY);
                continue;
            }
            if (method == Method::SharedMemory) {
                ok = false;
                break;
            }
            shared = false;  // plain reads from here on
        }
        ImagePtr image = impl_->readPlain(x0, y0 + strip, width, rows);
        ok = image && impl_->convert(*image, into, x0 - left, toY);
    }
    if (strips && !released) {
        XUngrabServer(impl_->display);
        XFlush(impl_->display);
    }
    // The strip is held only for a grab: between grabs the program keeps no pixels
    // of the screen but its own layers. prepare() makes it again ahead of the next.
    impl_->dropSegment();
    return ok;
}

std::optional<bool> X11ScreenGrabber::leftButtonDown() {
    if (!impl_->open()) return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    ErrorTrap trap(impl_->display);
    XQueryPointer(impl_->display, impl_->root, &root, &child, &rootX, &rootY, &x, &y, &mask);
    if (trap.syncedError() != 0) return std::nullopt;
    return (mask & Button1Mask) != 0;
}

namespace {

// The part of a rectangle of the root's coordinates that lies on the root (empty,
// at its clipped corner, when none does).
RootArea onRoot(int x, int y, int width, int height, ScreenSize root) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + width, root.width);
    const int y1 = std::min(y + height, root.height);
    if (x1 <= x0 || y1 <= y0) return RootArea{x0, y0, 0, 0};
    return RootArea{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<RootArea> X11ScreenGrabber::placeOf(unsigned long window) {
    if (window == 0 || !impl_->open()) return std::nullopt;
    const ScreenSize size = rootSize();  // before the trap: it takes one of its own
    Display* display = impl_->display;
    ErrorTrap trap(display);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a) || trap.error() != 0) return std::nullopt;
    if (a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, impl_->root, 0, 0, &x, &y, &child) ||
        trap.error() != 0)
        return std::nullopt;
    return onRoot(x, y, a.width, a.height, size);
}

std::optional<bool> X11ScreenGrabber::withdrawn(unsigned long window) {
    if (window == 0 || !impl_->open()) return std::nullopt;
    Display* display = impl_->display;
    if (impl_->wmState == 0) impl_->wmState = XInternAtom(display, "WM_STATE", False);
    const Atom wmState = impl_->wmState;
    ErrorTrap trap(display);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &actual,
                                          &format, &count, &after, &data);
    if (status != Success || trap.error() != 0) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    bool gone = true;  // no WM_STATE at all
    if (data != nullptr) {
        if (actual == wmState && format == 32 && count >= 1)
            gone = *reinterpret_cast<const unsigned long*>(data) == 0;  // WithdrawnState
        XFree(data);
    }
    return gone;
}

std::optional<RootArea> X11ScreenGrabber::frameOf(unsigned long window) {
    if (window == 0 || !impl_->open()) return std::nullopt;
    const ScreenSize size = rootSize();  // before the trap: it takes one of its own
    Display* display = impl_->display;
    ErrorTrap trap(display);
    // Up to the window that is a child of the root: a reparenting manager's frame,
    // or the window itself.
    Window top = window;
    for (int depth = 0; depth < 16; ++depth) {
        Window rootOf = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &rootOf, &parent, &children, &count) || trap.error() != 0)
            return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == 0 || parent == rootOf) break;
        top = parent;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, top, &a) || trap.error() != 0) return std::nullopt;
    if (a.map_state != IsViewable) return std::nullopt;
    return onRoot(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width, size);
}

void X11ScreenGrabber::sync() {
    if (impl_->display) XSync(impl_->display, False);
}

}  // namespace platform
