/*
 * Maps the outputs' logical places to pixels in one picture of the whole desktop. The box around
 * them times a ratio predicts that picture's size; a real picture's size divided by the box gives
 * the scale for cutting out one screen.
 */
#include "platform/wayland/portal_layout.h"

#include <algorithm>
#include <cmath>

#include "codecs/picture_rows.h"

namespace platform {

namespace {

int scaled(int length, double ratio) {
    // Rounds halves away from zero, so negative offsets round like positive ones.
    return static_cast<int>(std::lround(length * ratio));
}

}  // namespace

double PortalOutput::ratio() const {
    return logical.width() > 0 ? static_cast<double>(pixels.width()) / logical.width() : 1.0;
}

QRect portalDesktop(const std::vector<PortalOutput>& outputs) {
    QRect box;
    // Uniting with a null rectangle returns the other one, so (0, 0) is not drawn into the box.
    for (const PortalOutput& o : outputs) box = box.united(o.logical);
    return box;
}

QSize portalPictureSize(const std::vector<PortalOutput>& outputs) {
    double ratio = 1.0;
    for (const PortalOutput& o : outputs) ratio = std::max(ratio, o.ratio());
    const QRect box = portalDesktop(outputs);
    return {scaled(box.width(), ratio), scaled(box.height(), ratio)};
}

PortalFrame portalFrame(const std::vector<PortalOutput>& outputs, std::size_t screen) {
    if (screen >= outputs.size()) return {};
    const PortalOutput& o = outputs[screen];
    const double ratio = o.ratio();
    const QRect box = portalDesktop(outputs);
    // The origin is never positive: a ratio 2 screen at x 0 beside one at x -1024 gets -2048.
    return {
        {scaled(box.width(), ratio), scaled(box.height(), ratio)},
        {scaled(box.left() - o.logical.left(), ratio), scaled(box.top() - o.logical.top(), ratio)}};
}

std::optional<PortalCut> portalCut(const std::vector<PortalOutput>& outputs, std::size_t screen,
                                   QSize picture) {
    if (screen >= outputs.size()) return std::nullopt;
    const PortalFrame frame = portalFrame(outputs, screen);
    if (!codecs::PictureRows::fits(picture, frame.expected)) return std::nullopt;
    // The picture's pixels per logical pixel, the same on both axes (fits).
    const QRect box = portalDesktop(outputs);
    const double sx = static_cast<double>(picture.width()) / box.width();
    const double sy = static_cast<double>(picture.height()) / box.height();
    const QRect place = outputs[screen].logical;
    const QPoint from = place.topLeft() - box.topLeft();
    // Place and size round separately: at scale 1.5, offset 1 and width 1 give 2 and 2, ending at
    // 4 in a picture 3 wide.
    return PortalCut{QRect(scaled(from.x(), sx), scaled(from.y(), sy), scaled(place.width(), sx),
                           scaled(place.height(), sy)),
                     outputs[screen].pixels};
}

}  // namespace platform
