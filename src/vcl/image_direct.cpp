// A small change of a layer (a chalk segment, a rubber band's edge) shown at once,
// without a paint event: the layer's pixels are composed straight into the
// window's backing store and that part is handed to the display.
//
// Why: the X11 backing store shares its memory with the X server, and before every
// paint that overlaps what it handed over last it waits for the server (a round
// trip; bench/strokes_bench measures strokes both ways). A stroke's segments always overlap the one
// before, so each would wait, several times longer than the drawing itself. Writing the same pixels
// the paint event would write, without that wait, lets the server read a part that is only newer
// than the one it was given, never wrong: the next hand-over shows the last state.
//
// The direct way is taken only where it shows exactly what a paint would: on X11
// with the shared backing store (otherwise the toolkit sends only what it painted
// itself) or on the offscreen platform, at a pixel ratio of 1, for a layer that
// paints every pixel of the part, and for a part that no other widget covers.
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <QVarLengthArray>
#include <QWindow>
#include <cstdint>
#include <cstdio>

#include "image.h"
#include "pixels.h"

namespace vcl {

namespace {

// Whether `p` lies in a mapping that this process shares with another (the X
// server's shared memory), from the kernel's list of this process's mappings.
bool inSharedMapping(const void* p) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    bool shared = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%llx-%llx %4s", &start, &end, perms) != 3) continue;
        if (address >= start && address < end) {
            shared = perms[3] == 's';
            break;
        }
    }
    std::fclose(maps);
    return shared;
}

// Whether the display reads what is written into this backing store image without
// a paint: remembered per image, since the image only changes with the window's size.
bool displayReadsDirectly(const QImage& image) {
    static const uchar* checkedBits = nullptr;
    static bool checkedResult = false;
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (offscreen) return true;
    if (!x11) return false;
    if (image.constBits() != checkedBits) {
        checkedBits = image.constBits();
        checkedResult = inSharedMapping(checkedBits);
    }
    return checkedResult;
}

// The backing store's image when a layer may be composed into it directly; outside
// a paint only where the display reads it without one (`outsidePaint`).
QImage* directTarget(QBackingStore* store, bool outsidePaint) {
    if (store == nullptr) return nullptr;
    QPaintDevice* device = store->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    switch (image->format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            break;
        default:
            return nullptr;
    }
    if (outsidePaint && !displayReadsDirectly(*image)) return nullptr;
    return image;
}

// Whether any visible widget stacked above `w` (a later sibling of it or of one of
// its ancestors) overlaps `r`, given in the coordinates of `w`'s window.
bool coveredByOthers(const QWidget* w, const QRect& r) {
    const QWidget* top = w->window();
    for (const QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow()) return true;
    }
    for (const QWidget* level = w; level != top; level = level->parentWidget()) {
        const QWidget* parent = level->parentWidget();
        if (parent == nullptr) return true;
        bool above = false;
        for (const QObject* o : parent->children()) {
            if (o == level) {
                above = true;
                continue;
            }
            const auto* sibling = qobject_cast<const QWidget*>(o);
            if (!above || sibling == nullptr || sibling->isWindow() || !sibling->isVisible())
                continue;
            const QRect place(sibling->mapTo(top, QPoint(0, 0)), sibling->size());
            if (place.intersects(r)) return true;
        }
    }
    return false;
}

}  // namespace

bool Image::paintsStraightInto(QBackingStore* store) {
    return directTarget(store, false) != nullptr;
}

bool Image::paintStraight(QPainter& p, const QRegion& region) {
    QImage* target = directTarget(backingStore(), false);
    if (target == nullptr || p.paintEngine() == nullptr || p.paintEngine()->paintDevice() != target)
        return false;
    // The backing store holds the window's device pixels: the painter may scale by
    // the display's factor and shift, nothing more.
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22()) return false;
    const QPoint shift = layerOrigin();
    const QRect shown = QRect(QPoint(0, 0), pixelGeometry_.size()) &
                        QRect(0, 0, picture_.width(), picture_.height()) &
                        QRect(QPoint(0, 0), target->size()).translated(-shift);
    const auto stride = static_cast<std::size_t>(target->bytesPerLine() / 4);
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(target->constBits()));
    for (const QRect& r : region) {
        const QRect part = windowDevice(r).translated(-shift) & shown;
        if (part.isEmpty()) continue;
        render(part,
               bits + static_cast<std::size_t>(part.top() + shift.y()) * stride +
                   static_cast<std::size_t>(part.left() + shift.x()),
               stride);
    }
    return true;
}

bool Image::showNow(const QRegion& pixels) {
    if (!paintsEveryPixel() || !isVisible()) return false;
    const QWidget* top = window();
    QWindow* handle = top->windowHandle();
    if (handle == nullptr || !handle->isExposed()) return false;
    const double s = pixelRatio(this);
    // Only what the layer shows, within every ancestor, in the window's device pixels.
    const QRect layer = QRect(QPoint(0, 0), pixelGeometry_.size()) &
                        QRect(0, 0, picture_.width(), picture_.height());
    const QPoint origin = layerOrigin();
    QRect visible = toDevice(QRect(QPoint(0, 0), top->size()), s);
    for (const QWidget* a = parentWidget(); a != nullptr && a != top; a = a->parentWidget())
        visible &= toDevice(QRect(a->mapTo(top, QPoint(0, 0)), a->size()), s);
    QImage* target = directTarget(backingStore(), true);
    if (target == nullptr) return false;
    const QRect store(QPoint(0, 0), target->size());

    // Every part is checked before any is written: the toolkit paints them all or
    // none. When nothing lies over the parts' bounding rectangle, nothing lies over
    // any part, and the widgets are looked at once, not for each part of a region
    // of many (an undone stroke's tiles). The parts are kept on the stack for the
    // usual few (a stroke's segment is one).
    QVarLengthArray<QRect, 16> parts;
    QVarLengthArray<QRect, 16> coverings;
    QRect bounds;
    for (const QRect& r : pixels) {
        const QRect part = (r & layer).translated(origin) & visible;
        if (part.isEmpty()) continue;
        if (!store.contains(part)) return false;
        parts.push_back(part);
        coverings.push_back(unitsCovering(part, s));
        bounds |= coverings.back();
    }
    if (parts.empty()) return true;
    if (parts.size() == 1 || coveredByOthers(this, bounds)) {
        for (const QRect& covering : coverings)
            if (coveredByOthers(this, covering)) return false;
    }
    QRegion units;
    for (const QRect& covering : coverings) units += covering;

    const auto stride = static_cast<std::size_t>(target->bytesPerLine() / 4);
    // Into the memory the display reads, as it is: bits() could make a private copy
    // of an image whose data another QImage shares.
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(target->constBits()));
    for (QRect& part : parts) part.translate(-origin);
    renderParts(parts, origin, bits, stride);
    paintedKey_ = transparentColor();
    backingStore()->flush(units, handle);
    for (const QRect& part : parts) emit shownDirectly(part);
    return true;
}

}  // namespace vcl
