/*
 * Shows a picture by making it the background pixmap of an X11 window, so the server repaints
 * uncovered parts without an event loop here. The connection and the window are kept in function
 * statics: the first call creates both, and later calls only replace the background. When no
 * display can be opened, a call does nothing.
 */
#include "picture_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace e2e::wayland {

void showPictureWindow(const std::uint32_t* pixels, int width, int height, int stride) {
    static Display* dpy = XOpenDisplay(nullptr);
    static Window window = 0;
    if (dpy == nullptr) return;
    const int screen = DefaultScreen(dpy);
    if (window == 0) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(dpy, screen);
        window = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel, &attributes);
        // The state is set as a property before mapping because a window manager reads it when the
        // window is first mapped.
        Atom fullScreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&fullScreen), 1);
        XStoreName(dpy, window, "e2e background");
        XMapWindow(dpy, window);
    }
    const int depth = DefaultDepth(dpy, screen);
    // A background pixmap must have the window's depth; the window copies its depth from the root.
    const Pixmap pixmap = XCreatePixmap(dpy, window, width, height, depth);
    // XDestroyImage frees the bytes with free().
    const std::size_t size = static_cast<std::size_t>(stride) * height;
    auto* bytes = static_cast<char*>(std::malloc(size));
    std::memcpy(bytes, pixels, size);
    XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), depth, ZPixmap, 0, bytes, width,
                                 height, 32, stride);
    XPutImage(dpy, pixmap, DefaultGC(dpy, screen), image, 0, 0, 0, 0, width, height);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(dpy, window, pixmap);
    // A new background changes nothing on the screen until the window is cleared or exposed.
    XClearWindow(dpy, window);
    XFreePixmap(dpy, pixmap);
    XFlush(dpy);
}

}  // namespace e2e::wayland
