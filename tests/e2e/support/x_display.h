// The virtual display as an end-to-end test sees it from outside the program:
// screen shots of the root window, the background picture, and the program's
// top-level windows as the X server and the window manager know them.
#pragma once

#include <sys/types.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"

// Xlib's own types, without its macros.
struct _XDisplay;

namespace e2e {

using XWindowId = unsigned long;

// A top-level window of a client, as the server knows it.
struct ClientWindow {
    XWindowId id = 0;
    bool viewable = false;  // mapped, and every ancestor mapped
    // The client area (without the window manager's frame), in root coordinates.
    int x = 0, y = 0, width = 0, height = 0;
    // The title properties; nothing when the property is not set at all.
    std::optional<std::string> netWmName;         // _NET_WM_NAME (UTF-8)
    std::optional<std::string> wmName;            // WM_NAME
    std::optional<std::string> netWmVisibleName;  // _NET_WM_VISIBLE_NAME, set by some managers
};

// What a window of another program is to the desktop: the desktop itself (the
// picture under everything, as a file manager's or Plasma's desktop window), a
// dock (a panel along the top or bottom edge that keeps other windows off its
// strip), or an ordinary window without a frame.
enum class WindowRole { Desktop, Dock, Plain };

struct WindowRequest {
    WindowRole role = WindowRole::Plain;
    Region area;                           // where it asks to be, in root coordinates
    std::function<Rgb(int, int)> picture;  // its pixels, from its own corner
};

class XDisplay {
  public:
    // Opens $DISPLAY; ok() says whether that worked.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    int width() const;
    int height() const;

    // Makes `picture` the desktop background, so that it shows wherever no window
    // lies: as the root window's background and as the pixmap named by
    // _XROOTPMAP_ID / ESETROOT_PMAP_ID, from which compositing window managers
    // paint the desktop. The pixmap outlives this connection.
    void showBackground(const std::function<Rgb(int, int)>& picture);
    void showKnownPicture() { showBackground(known); }

    // Opens a window of this connection (another client than the program) as
    // `request` says, painted by the server from a picture of its own, and maps it.
    // It stays until closeWindowOf() or the connection ends; 0 when it could not be
    // made.
    XWindowId openWindow(const WindowRequest& request);
    void closeWindowOf(XWindowId w);
    // Where a window's client area is now, in root coordinates, and whether it is
    // viewable; nothing when it is gone.
    std::optional<ClientWindow> window(XWindowId w);
    // The window manager's frame around a client (_NET_FRAME_EXTENTS): the
    // client's area grown by it; the client's own area when it has no frame.
    std::optional<Region> frameOf(XWindowId w);
    // Moves one of this connection's windows (its client area) to `x`, `y`.
    void moveWindow(XWindowId w, int x, int y);

    // The whole screen as it is now (as composited, under a compositing manager).
    Shot shot();

    // The top-level client windows of process `pid` (by _NET_WM_PID), found
    // beneath the root and beneath the window manager's frames.
    std::vector<ClientWindow> windowsOf(pid_t pid);

    // Asks for `w` to be closed as a person's close button does: through the window
    // manager when one runs (_NET_CLOSE_WINDOW, it then asks the client), else with
    // the WM_DELETE_WINDOW message straight to the client. Whether it was sent.
    bool closeWindow(XWindowId w);

    // The root's resources (RESOURCE_MANAGER, as `xrdb -query` lists them), and
    // `lines` merged into them as a desktop's session does (`xrdb -merge`), such as
    // "Xft.dpi: 192". Whether xrdb succeeded.
    std::string resources();
    bool mergeResources(const std::string& lines);

    // The window the window manager calls active (_NET_ACTIVE_WINDOW), 0 when none.
    XWindowId activeWindow();

    // Whether a window manager is running (_NET_SUPPORTING_WM_CHECK names a live
    // window) and whether a compositing manager owns _NET_WM_CM_S0.
    bool windowManagerRunning();
    bool compositorRunning();

  private:
    std::optional<std::string> textProperty(XWindowId w, const char* name);
    void collect(XWindowId w, pid_t pid, int depth, std::vector<ClientWindow>& out);

    _XDisplay* dpy_;
};

}  // namespace e2e
