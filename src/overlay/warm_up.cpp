#include "overlay/warm_up.h"

#include <QImage>
#include <cstring>

#include "overlay/tform25.h"
#include "platform/platform.h"
#include "vcl/full_screen.h"

namespace overlay {

void prepareWindow(TForm25& form) {
    if (form.isVisible()) return;
    form.fitToScreen();
    form.winId();
    form.ensurePolished();
    QImage offScreen(form.Panel1->size(), QImage::Format_ARGB32_Premultiplied);
    form.Panel1->render(&offScreen);
}

void prepareMemory(TForm25& form, platform::Platform& platform) {
    if (form.isVisible()) return;
    const platform::ScreenSize screen = platform.screenSize();
    if (screen.width <= 0 || screen.height <= 0) return;
    for (vcl::Image* layer : {form.Image1, form.Image2}) {
        imaging::Raster& picture = layer->picture();
        if (picture.width() == screen.width && picture.height() == screen.height) continue;
        // The grab overwrites every pixel; until then the layer is not shown.
        picture.resizeForOverwrite(screen.width, screen.height);
        std::memset(picture.bits(), 0, picture.byteCount());
    }
    platform.prepareGrab(screen.width, screen.height);
    if (form.fitToScreen()) form.winId();
    QBackingStore* store = vcl::prepareBackingStore(&form, form.palette().color(QPalette::Window));
    // The layers paint straight into the backing store where they can; only where
    // they cannot is a paint buffer needed for the first paint.
    if (!vcl::Image::paintsStraightInto(store)) vcl::Image::reservePaintBuffer();
}

}  // namespace overlay
