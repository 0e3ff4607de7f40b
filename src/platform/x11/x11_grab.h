// Direct access to an X server for the screen grab and the pointer state: the root
// window's pixels through MIT-SHM where the server offers it, else XGetImage.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "imaging/raster.h"
#include "platform/platform.h"

namespace platform {

// A rectangle of the root window, in its pixels.
struct RootArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RootArea&) const = default;
};

class X11ScreenGrabber {
  public:
    enum class Method {
        Automatic,     // shared memory where it works, else XGetImage
        SharedMemory,  // XShmGetImage only
        GetImage,      // XGetImage only
    };

    // `displayName` as for XOpenDisplay; empty means $DISPLAY. The connection is
    // opened on first use and kept; X errors on it never end the program.
    explicit X11ScreenGrabber(std::string displayName = {});
    ~X11ScreenGrabber();
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // Whether the server can be reached.
    bool connected();
    // Whether shared-memory grabs are offered and have not failed on this connection.
    bool sharedMemoryUsable();
    // Size of the root window, zero when the server cannot be reached.
    ScreenSize rootSize();

    // Copies the root window's pixels at (left, top) into `into` (already sized).
    // Pixels outside the root window come out black. Returns false when nothing
    // could be read, or the chosen method is not available. A large picture is read
    // in strips of a sixteenth straight into `into`, with the server held meanwhile
    // so that every strip shows the same moment; no second screen-sized buffer is
    // made. The shared-memory strip is given back when the grab ends.
    bool grab(int left, int top, imaging::Raster& into, Method method = Method::Automatic);

    // Readies the next grab of width x height pixels: the connection, and the
    // shared-memory strip made and touched once, kept until that grab ends. Reads no
    // pixels.
    void prepare(int width, int height);

    // The X error code that made the last grab fail, 0 when it failed without one
    // (or did not fail).
    int lastError() const;

    // Whether the first pointer button is held; nothing when the server cannot be reached.
    std::optional<bool> leftButtonDown();

    // The part of the root window that `window` covers (its own rectangle, without
    // a window manager's frame), clipped to the root; nothing when the window is
    // unknown or not viewable.
    std::optional<RootArea> placeOf(unsigned long window);

    // The part of the root window that `window` and a window manager's frame around
    // it cover, clipped to the root; nothing when the window is unknown or not viewable.
    std::optional<RootArea> frameOf(unsigned long window);

    // Whether the window manager has let go of `window`: its WM_STATE (which a
    // manager sets while it manages a window, and sets to Withdrawn or removes once
    // it has handled the window's unmap) is missing or Withdrawn. Nothing when the
    // window or the server cannot be read.
    std::optional<bool> withdrawn(unsigned long window);

    // Sends everything still buffered on the connection and waits until the server has
    // handled it.
    void sync();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
