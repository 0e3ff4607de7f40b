/*
 * Opens windows and backgrounds on an X display and reads back what is there, through the one Xlib
 * connection in dpy_. X errors are swallowed for the whole process, so the code goes by the status
 * and the data each request returns, and a window that has vanished gives an empty answer. The
 * methods that change windows end with XSync, so the server has handled their requests before the
 * caller looks again. What a window manager does in response comes later and has to be waited for.
 * Properties are read through cardinalProperty() and textProperty(), which the searches for
 * windows, manager and compositor share.
 */
#include "x_display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "process.h"

// Xlib last: its macros clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

// Windows come and go while the tests look at them; a request about a window that
// has just gone is answered with an error, which must not end the test.
int ignoreXErrors(Display*, XErrorEvent*) {
    // Xlib ignores the value; returning at all is what keeps its default handler from ending the
    // process.
    return 0;
}

// Packs a colour as 0xRRGGBB: {255, 128, 0} becomes 0xFF8000. The components must lie in 0 to 255,
// or they would spill into their neighbours.
unsigned long pixelValue(const Rgb& c) {
    return (static_cast<unsigned long>(c.r) << 16) | (static_cast<unsigned long>(c.g) << 8) |
           static_cast<unsigned long>(c.b);
}

// Reads the first 32-bit item of a property. A property that is missing, empty or of another type
// or format gives nothing, as does a window that is gone.
std::optional<unsigned long> cardinalProperty(Display* dpy, Window w, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actualType, &format, &items,
                           &after, &data) == Success &&
        actualType == type && format == 32 && items == 1) {
        // Xlib hands out format 32 data as an array of longs, even where a long has 64 bits, hence
        // the cast to unsigned long and not to a 32-bit type.
        value = *reinterpret_cast<unsigned long*>(data);
    }
    // Xlib can allocate data for a property that was then refused above, so it is freed on every
    // path.
    if (data != nullptr) XFree(data);
    return value;
}

// A pixmap of the screen's depth holding `picture` over w x h.
Pixmap makePixmap(Display* dpy, int w, int h, const std::function<Rgb(int, int)>& picture) {
    const int screen = DefaultScreen(dpy);
    const int depth = DefaultDepth(dpy, screen);
    const Pixmap pm = XCreatePixmap(dpy, RootWindow(dpy, screen), static_cast<unsigned>(w),
                                    static_cast<unsigned>(h), static_cast<unsigned>(depth));
    XImage* img =
        XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                     nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    // XCreateImage worked out bytes_per_line, as it was given 0. The buffer has to come from
    // malloc, because XDestroyImage releases it with free.
    img->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(img->bytes_per_line) * h));
    for (int y = 0; y < h; ++y) {
        // XPutPixel takes care of the image's depth and byte order; pixelValue() only fits a
        // visual with red in the high byte and blue in the low one.
        for (int x = 0; x < w; ++x) XPutPixel(img, x, y, pixelValue(picture(x, y)));
    }
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(dpy, gc);
    // Frees the pixel buffer along with the image. The pixmap on the server has its own copy and
    // belongs to the caller.
    XDestroyImage(img);
    return pm;
}

// Sets a property that holds a single atom. Atom is an unsigned long, the element type Xlib
// expects for format 32.
void setAtomProperty(Display* dpy, Window w, const char* property, const char* value) {
    const Atom a = XInternAtom(dpy, value, False);
    XChangeProperty(dpy, w, XInternAtom(dpy, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&a), 1);
}

}  // namespace

// Opens the display that DISPLAY names; dpy_ is null when that fails, which the destructor allows
// for.
XDisplay::XDisplay() : dpy_(XOpenDisplay(nullptr)) {
    // The handler is set for the process, not for one connection, so it also covers the extra
    // connection showBackground() opens.
    XSetErrorHandler(ignoreXErrors);
}

XDisplay::~XDisplay() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

// The root's size now, asked of the server: Xlib's DisplayWidth keeps the size of
// the connection's start, and the root shrinks when a monitor's output is turned
// off (a projector unplugged).
namespace {
std::pair<int, int> rootSize(Display* dpy) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // If the server gives no geometry, the size from the connection's start is the next best
    // answer.
    if (XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &width, &height, &border,
                     &depth) == 0)
        return {DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    return {static_cast<int>(width), static_cast<int>(height)};
}
}  // namespace

int XDisplay::width() const {
    return rootSize(dpy_).first;
}

int XDisplay::height() const {
    return rootSize(dpy_).second;
}

void XDisplay::showBackground(const std::function<Rgb(int, int)>& picture) {
    // A connection of its own whose pixmap stays when it closes, as desktop
    // background setters do: a compositing manager keeps painting from it.
    Display* own = XOpenDisplay(DisplayString(dpy_));
    if (own == nullptr) return;
    // RetainPermanent keeps the pixmap on the server after the connection closes, until
    // XKillClient is called on it.
    XSetCloseDownMode(own, RetainPermanent);
    const int screen = DefaultScreen(own);
    const Window root = RootWindow(own, screen);
    // This connection has only just been opened, so its DisplayWidth and DisplayHeight are
    // current, unlike those of dpy_.
    const int w = DisplayWidth(own, screen), h = DisplayHeight(own, screen);

    const Pixmap pm = makePixmap(own, w, h, picture);

    // The pixmap of an earlier background goes, with the connection that kept it.
    const Atom esetroot = XInternAtom(own, "ESETROOT_PMAP_ID", False);
    const Atom xrootpmap = XInternAtom(own, "_XROOTPMAP_ID", False);
    // The old id has to be read before the properties are overwritten below. It is used only if
    // both properties name the same pixmap; if they differ, one setter has changed one of them
    // alone, and the id may no longer stand for a retained background.
    if (const auto old = cardinalProperty(own, root, esetroot, XA_PIXMAP)) {
        if (const auto current = cardinalProperty(own, root, xrootpmap, XA_PIXMAP);
            current && *current == *old) {
            // Given any resource of a client, this frees all that client left behind, even though
            // its connection closed long ago.
            XKillClient(own, *old);
        }
    }
    // Both properties get the new pixmap, so that the next call finds them equal and can release
    // it.
    XChangeProperty(own, root, xrootpmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pm), 1);
    XChangeProperty(own, root, esetroot, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pm), 1);
    XSetWindowBackgroundPixmap(own, root, pm);
    // Setting the background does not repaint what is already on the screen; clearing the root
    // does.
    XClearWindow(own, root);
    XSync(own, False);
    XCloseDisplay(own);
}

XWindowId XDisplay::openWindow(const WindowRequest& request) {
    const Region& r = request.area;
    // X refuses windows without an area; 0 is no valid window id and tells the caller that none
    // was opened.
    if (r.width <= 0 || r.height <= 0) return 0;
    const Window root = DefaultRootWindow(dpy_);
    const Pixmap pm = makePixmap(dpy_, r.width, r.height, request.picture);
    XSetWindowAttributes a{};
    a.background_pixmap = pm;
    // The picture is the window's background, so the server paints it at each exposure and the
    // test needs no event loop for it. Depth and visual come from the root, which the pixmap's
    // depth has to match.
    const Window w = XCreateWindow(dpy_, root, r.left, r.top, static_cast<unsigned>(r.width),
                                   static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixmap, &a);
    // The window keeps what it needs of the pixmap.
    XFreePixmap(dpy_, pm);

    // Asks for its place and size as a program that knows them does.
    XSizeHints* size = XAllocSizeHints();
    // Minimum and maximum equal to the size make the window fixed, so a manager has no reason to
    // resize it and the picture is not tiled or cut.
    size->flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
    size->x = r.left;
    size->y = r.top;
    size->width = size->min_width = size->max_width = r.width;
    size->height = size->min_height = size->max_height = r.height;
    XClassHint* cls = XAllocClassHint();
    // The class hint points into these two strings, so they must live until the properties are
    // set.
    std::string name = request.role == WindowRole::Desktop ? "desktop"
                       : request.role == WindowRole::Dock  ? "panel"
                                                           : "other";
    std::string className = "ScreenchalkE2e";
    cls->res_name = name.data();
    cls->res_class = className.data();
    XmbSetWMProperties(dpy_, w, name.c_str(), nullptr, nullptr, 0, size, nullptr, cls);
    XFree(size);
    XFree(cls);
    // A long, as format 32 asks for. The process id lets windowsOf() find this window when it is
    // given the test's own id.
    const long pid = ::getpid();
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);

    // The type and hints are set before the window is mapped, since a manager reads them when it
    // takes the window over.
    switch (request.role) {
        case WindowRole::Desktop:
            setAtomProperty(dpy_, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
            break;
        case WindowRole::Dock: {
            setAtomProperty(dpy_, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
            // Its strip along the top or the bottom edge is its own.
            long strut[12] = {};
            // The root's height is asked anew, so a dock at the bottom is recognised after the
            // screen has changed size. On a screen 1080 high, a panel 40 high at 1040 leaves a gap
            // of 0.
            const int bottomGap = height() - (r.top + r.height);
            // The array holds left, right, top and bottom widths, then a start and end for each
            // side. A panel 1920 x 40 at (0, 0) sets [2] = 40, [8] = 0 and [9] = 1919; the end is
            // inclusive. A dock that touches neither edge reserves nothing.
            if (r.top == 0) {
                strut[2] = r.height;
                strut[8] = r.left;
                strut[9] = r.left + r.width - 1;
            } else if (bottomGap == 0) {
                strut[3] = r.height;
                strut[10] = r.left;
                strut[11] = r.left + r.width - 1;
            }
            XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
            // The older property is the first four numbers of the same array, for managers that do
            // not read the partial one.
            XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
            break;
        }
        case WindowRole::Plain: {
            setAtomProperty(dpy_, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL");
            // No frame (the Motif hints every manager reads): its whole area is its
            // own picture, whichever window is active.
            const long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
            // The Motif hint's property type is the same atom as its name.
            const Atom hints = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
            XChangeProperty(dpy_, w, hints, hints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(motif), 5);
            break;
        }
    }
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
}

// Destroys the window outright, without asking its owner as closeWindow() does.
void XDisplay::closeWindowOf(XWindowId w) {
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

std::optional<ClientWindow> XDisplay::window(XWindowId w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy_, w, &a) == 0) return std::nullopt;
    ClientWindow cw;
    cw.id = w;
    // IsViewable needs the window and all its ancestors mapped, so a window within a hidden frame
    // counts as not viewable.
    cw.viewable = a.map_state == IsViewable;
    cw.width = a.width;
    cw.height = a.height;
    Window unused = 0;
    // The attributes give a position relative to the parent, which is the frame once a manager has
    // wrapped the window; this turns it into root coordinates.
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &cw.x, &cw.y, &unused);
    return cw;
}

std::optional<Region> XDisplay::frameOf(XWindowId w) {
    const std::optional<ClientWindow> client = window(w);
    if (!client) return std::nullopt;
    // Without frame extents, the client's own area is the answer.
    Region r{client->x, client->y, client->width, client->height};
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &actualType, &format, &items, &after, &data) == Success &&
        actualType == XA_CARDINAL && format == 32 && items == 4) {
        const auto* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
        // A client of 800 x 600 at (100, 130) with extents 5, 5, 30, 5 gives a frame of 810 x 635
        // at (95, 100).
        r = {r.left - static_cast<int>(e[0]), r.top - static_cast<int>(e[2]),
             r.width + static_cast<int>(e[0] + e[1]), r.height + static_cast<int>(e[2] + e[3])};
    }
    if (data != nullptr) XFree(data);
    return r;
}

void XDisplay::moveWindow(XWindowId w, int x, int y) {
    XMoveWindow(dpy_, w, x, y);
    // The server has the request now, but a manager may intercept it and move the window later or
    // elsewhere, so the new place should be read back with window().
    XSync(dpy_, False);
}

Shot XDisplay::shot() {
    Shot s;
    const int w = width(), h = height();
    // An image of the root includes the windows on top of it. The request fails if the area
    // reaches past the root, for instance when the root shrinks after its size was read; the shot
    // is then empty.
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (img == nullptr) return s;
    s.width = w;
    s.height = h;
    s.pixels.resize(static_cast<std::size_t>(w) * h);
    // The usual layout stores blue, green, red and a spare byte, so it can be read directly;
    // XGetPixel for each pixel of a whole screen is much slower.
    const bool plain32 = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                         img->green_mask == 0xFF00 && img->blue_mask == 0xFF &&
                         img->byte_order == LSBFirst;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(img->data) +
                          static_cast<std::size_t>(y) * img->bytes_per_line;
        Rgb* out = &s.pixels[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            if (plain32) {
                // 0xFF8000 lies in memory as 00 80 FF 00 and is read as {255, 128, 0}.
                out[x] = {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
            } else {
                // XGetPixel handles the image's depth and byte order, but the shifts still expect
                // eight bits per colour with red highest.
                const unsigned long p = XGetPixel(img, x, y);
                out[x] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                          static_cast<int>(p & 0xFF)};
            }
        }
    }
    XDestroyImage(img);
    return s;
}

std::optional<std::string> XDisplay::textProperty(XWindowId w, const char* name) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    // Any type is accepted, so both STRING and UTF8_STRING texts come back, as undecoded bytes.
    // The length counts 32-bit units: at most 256 KiB are read.
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 65536, False,
                           AnyPropertyType, &actualType, &format, &items, &after,
                           &data) == Success &&
        actualType != None && format == 8) {
        // An empty property gives an empty string, a missing one gives nothing, and callers can
        // tell the two apart.
        text = std::string(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr) XFree(data);
    return text;
}

// Walks the window tree from `w` and adds the windows whose _NET_WM_PID is `pid`. A match is not
// searched further, so windows inside a found window are not listed. XQueryTree gives siblings
// from bottom to top, and `out` keeps that order.
void XDisplay::collect(XWindowId w, pid_t pid, int depth, std::vector<ClientWindow>& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy_, w, &root, &parent, &children, &count) == 0) return;
    const Atom netWmPid = XInternAtom(dpy_, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count; ++i) {
        const Window c = children[i];
        const auto owner = cardinalProperty(dpy_, c, netWmPid, XA_CARDINAL);
        if (owner && static_cast<pid_t>(*owner) == pid) {
            XWindowAttributes a{};
            // The window went away after the tree was read.
            if (XGetWindowAttributes(dpy_, c, &a) == 0) continue;
            ClientWindow cw;
            cw.id = c;
            cw.viewable = a.map_state == IsViewable;
            cw.width = a.width;
            cw.height = a.height;
            Window unused = 0;
            XTranslateCoordinates(dpy_, c, root, 0, 0, &cw.x, &cw.y, &unused);
            cw.netWmName = textProperty(c, "_NET_WM_NAME");
            cw.wmName = textProperty(c, "WM_NAME");
            cw.netWmVisibleName = textProperty(c, "_NET_WM_VISIBLE_NAME");
            out.push_back(std::move(cw));
        } else if (depth < 3) {
            // A window manager's frame (or a frame within a frame) holds the client.
            collect(c, pid, depth + 1, out);
        }
    }
    if (children != nullptr) XFree(children);
}

std::vector<ClientWindow> XDisplay::windowsOf(pid_t pid) {
    std::vector<ClientWindow> out;
    collect(DefaultRootWindow(dpy_), pid, 0, out);
    return out;
}

// Asks for the window to be closed and does not wait for it. True means that the event was sent;
// the program may still refuse or take its time.
bool XDisplay::closeWindow(XWindowId w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.format = 32;
    e.xclient.window = w;
    Status sent = 0;
    // A window that bypasses the manager (the launcher where the compositor would
    // place it anew) is closed by no manager: it is asked directly.
    XWindowAttributes a{};
    // If the attributes cannot be read, the window counts as unmanaged, and the message sent to it
    // comes to nothing.
    const bool managed = XGetWindowAttributes(dpy_, w, &a) != 0 && !a.override_redirect;
    if (managed && windowManagerRunning()) {
        // As a task list asks (source 2): the manager closes the window its own
        // way, with the same message its frame's close button sends.
        e.xclient.message_type = XInternAtom(dpy_, "_NET_CLOSE_WINDOW", False);
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 2;
        // The request goes to the root with these two masks because a manager listens there for
        // them; the window to close is named inside the event.
        sent = XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
                          SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events it has selected.
        sent = XSendEvent(dpy_, w, False, NoEventMask, &e);
    }
    XSync(dpy_, False);
    return sent != 0;
}

std::string XDisplay::resources() {
    // A missing property and an empty one both read as no resources.
    return textProperty(DefaultRootWindow(dpy_), "RESOURCE_MANAGER").value_or("");
}

bool XDisplay::mergeResources(const std::string& lines) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") +
                             "/screenchalk-e2e-resources-" + std::to_string(::getpid());
    {
        // The stream has to be closed, and with that flushed, before xrdb reads the file, hence
        // the block around it.
        std::ofstream out(path);
        out << lines << "\n";
        if (!out) return false;
    }
    // -nocpp: the lines as they are, without the C preprocessor xrdb runs by default.
    const bool merged = run({"xrdb", "-display", DisplayString(dpy_), "-nocpp", "-merge", path});
    std::remove(path.c_str());
    return merged;
}

XWindowId XDisplay::activeWindow() {
    const Atom active = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
    // 0 stands for no active window, whether the property is missing or holds None.
    return cardinalProperty(dpy_, DefaultRootWindow(dpy_), active, XA_WINDOW).value_or(0);
}

bool XDisplay::windowManagerRunning() {
    const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    const auto child = cardinalProperty(dpy_, DefaultRootWindow(dpy_), check, XA_WINDOW);
    if (!child) return false;
    // The manager's own window names itself; a stale property names nothing.
    const auto self = cardinalProperty(dpy_, *child, check, XA_WINDOW);
    // A manager's check window carries the same property pointing to itself. After a manager has
    // ended, the root may still name its window, but that window is gone or its id belongs to
    // something else.
    return self && *self == *child;
}

bool XDisplay::compositorRunning() {
    // A compositing manager owns this selection for its screen, _NET_WM_CM_S0 for screen 0. The
    // server drops the ownership when the owner goes, so the answer cannot be stale as a property
    // can.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy_));
    return XGetSelectionOwner(dpy_, XInternAtom(dpy_, name.c_str(), False)) != None;
}

}  // namespace e2e
