#include "caption.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace vcl {

namespace {

#if defined(Q_OS_LINUX)
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}
#endif

// Qt formats an empty title as the application's name (_NET_WM_NAME on X11;
// WM_NAME it leaves empty). Empty both, as the window manager reads them.
// Only on a native window that exists: the native window also changes when it is
// destroyed (a window closed from its title bar, at the program's end), and asking
// for its id then would make it anew in the middle of the destruction, on the
// screen it was made for, which may have been unplugged since (a dangling screen
// in Qt 6.4, and a crash).
void clearSystemTitle(QWidget* window) {
#if defined(Q_OS_LINUX)
    const WId native = window->internalWinId();
    if (native == 0) return;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    const auto id = static_cast<xcb_window_t>(native);
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, name), utf8, 8,
                            0, nullptr);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(connection);
#else
    (void)window;
#endif
}

// Keeps the window system's title empty for as long as the caption is.
class EmptyCaption : public QObject {
  public:
    static constexpr const char* kName = "vcl-empty-caption";

    explicit EmptyCaption(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == window_ && (e->type() == QEvent::WinIdChange || e->type() == QEvent::Show))
            clearSystemTitle(window_);
        // The event goes on to the window as usual.
        return false;
    }

  private:
    QWidget* window_;
};

}  // namespace

void setCaption(QWidget* window, const QString& caption) {
    window->setWindowTitle(caption);
    QObject* keeper =
        window->findChild<QObject*>(QLatin1String(EmptyCaption::kName), Qt::FindDirectChildrenOnly);
    if (!caption.isEmpty()) {
        delete keeper;
        return;
    }
    if (keeper == nullptr) keeper = new EmptyCaption(window);
    clearSystemTitle(window);
}

}  // namespace vcl
