// An overlay over a fake screen, frozen the way the launcher freezes it, and the
// means to drive it: pointer events through the real event path, a look at what
// it shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <functional>

#include "capture/capture_rect.h"
#include "overlay/tform25.h"
#include "support/fake_platform.h"
#include "support/modal.h"
#include "vcl/application.h"
#include "vcl/pixels.h"

namespace overlay_testing {

inline QRgb rgbOf(imaging::TRGBStr p) {
    return qRgb(p.R, p.G, p.B);
}

// The primary screen's size in device pixels.
inline QSize screenPixels() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return vcl::toDevice(screen->geometry().size(), screen->devicePixelRatio());
}

struct Overlay {
    testing_support::FakePlatform fake{screenPixels().width(), screenPixels().height()};
    QWidget owner;
    overlay::TForm25 form{fake, &owner};

    // Errors raised in the overlay's handlers reach the fake's report.
    Overlay() { app()->setPlatform(&fake); }
    ~Overlay() { app()->setPlatform(nullptr); }
    static vcl::Application* app() { return static_cast<vcl::Application*>(qApp); }

    void freeze() {
        const imaging::TRect r = capture::wholeScreen(fake);
        capture::CaptureRect(fake, r, form.Image1->picture());
        capture::CaptureRect(fake, r, form.Image2->picture());
        form.Image1->pictureChanged();
        form.Image2->pictureChanged();
    }
    // Shows the overlay modally, runs `inside` while it is up, then closes it.
    void whileShown(const std::function<void()>& inside) {
        bool ran = false;
        testing_support::whenShown(&form, [&] {
            ran = true;
            inside();
            form.close();
        });
        form.ShowModal();
        ASSERT_TRUE(ran);
    }
    // Freezes the fake screen and runs `inside` while the overlay is up.
    void drawing(const std::function<void()>& inside) {
        freeze();
        fake.log.clear();
        whileShown(inside);
    }
    // What the overlay shows, in device pixels.
    QImage shot() { return form.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    const imaging::Raster& layer() const { return form.Image1->picture(); }
    const imaging::Raster& snapshot() const { return form.Image2->picture(); }

    // Pointer events on a picture layer as the window system delivers them, on the
    // device pixel `at` of the layer, with the buttons held as of that event.
    static void send(vcl::Image* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                     Qt::MouseButtons held) {
        const QPointF local = w->unitsAt(at);
        QMouseEvent e(type, local, w->mapTo(w->window(), local), w->mapToGlobal(local), button,
                      held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void press(QPoint at, Qt::MouseButton b = Qt::LeftButton) {
        send(form.Image1, QEvent::MouseButtonPress, at, b, b);
    }
    void move(QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
        send(form.Image1, QEvent::MouseMove, at, Qt::NoButton, held);
    }
    void release(QPoint at, Qt::MouseButton b = Qt::LeftButton) {
        send(form.Image1, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
    }
    // A left-button drag through the points, as a hand makes it: the pointer
    // arrives at the first point, presses there and moves on.
    void drag(std::initializer_list<QPoint> points) {
        auto p = points.begin();
        move(*p, Qt::NoButton);
        press(*p);
        for (++p; p != points.end(); ++p) move(*p);
        release(*(points.end() - 1));
    }
};

// Collects what of a layer reaches the display while it lives: the region of its
// paint events and the parts it shows straight away (layer coordinates).
struct PaintLog : QObject {
    explicit PaintLog(vcl::Image* layer) : layer_(layer) {
        layer->installEventFilter(this);
        connect(layer, &vcl::Image::shownDirectly, this, [this](const QRect& r) {
            painted += r;
            shownDirectly += r;
        });
    }
    ~PaintLog() override { layer_->removeEventFilter(this); }
    PaintLog(const PaintLog&) = delete;
    PaintLog& operator=(const PaintLog&) = delete;

    QRegion painted;
    QRegion shownDirectly;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }

  private:
    vcl::Image* layer_;
};

// The pixels where two rasters differ, as a bounding box (empty when none).
inline QRect changedBox(const imaging::Raster& a, const imaging::Raster& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace overlay_testing
