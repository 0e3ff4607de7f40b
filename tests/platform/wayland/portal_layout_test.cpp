// Where a screen lies in the portal's picture of the whole desktop: the picture's
// pixels over the screen's logical place, 1:1 where they are as many as the screen
// holds, else reduced; and the reader, told the frame of that screen, gives exactly
// that cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "codecs/picture_rows.h"
#include "imaging/raster.h"
#include "platform/wayland/portal_layout.h"

namespace {

using platform::PortalCut;
using platform::PortalOutput;

// Outputs as the program sees them on XWayland (a screen holds its logical pixels)
// and with Qt's Wayland platform (its device pixels).
PortalOutput onX(QRect logical) {
    return {logical, logical.size()};
}
PortalOutput onWayland(QRect logical, double scale) {
    return {logical, QSize(static_cast<int>(logical.width() * scale),
                           static_cast<int>(logical.height() * scale))};
}

const QRect kLaptop(0, 0, 1920, 1080);

TEST(PortalLayout, EachScreenIsCutFromItsPlaceInThePicture) {
    const struct {
        const char* desktop;
        std::vector<PortalOutput> outputs;
        std::size_t screen;
        QSize picture;
        std::optional<PortalCut> cut;
    } cases[] = {
        {"one output at scale 1",
         {onX(kLaptop)},
         0,
         {1920, 1080},
         PortalCut{{0, 0, 1920, 1080}, {1920, 1080}}},
        {"one output at scale 2",
         {onX(kLaptop)},
         0,
         {3840, 2160},
         PortalCut{{0, 0, 3840, 2160}, {1920, 1080}}},
        // Two outputs at scale 1: the picture is the X root, 1:1.
        {"projector right, both at 1",
         {onX(kLaptop), onX({1920, 0, 1280, 720})},
         1,
         {3200, 1080},
         PortalCut{{1920, 0, 1280, 720}, {1280, 720}}},
        // Sway (grim): laptop at 2, projector at 1 right of it, all at scale 2.
        {"laptop 2, projector 1 right: laptop",
         {onX(kLaptop), onX({1920, 0, 1280, 720})},
         0,
         {6400, 2160},
         PortalCut{{0, 0, 3840, 2160}, {1920, 1080}}},
        {"laptop 2, projector 1 right: projector",
         {onX(kLaptop), onX({1920, 0, 1280, 720})},
         1,
         {6400, 2160},
         PortalCut{{3840, 0, 2560, 1440}, {1280, 720}}},
        // The projector left of the laptop and lower: the desktop starts at x -1024.
        {"projector 1 left at (-1024, 300): projector",
         {onX(kLaptop), onX({-1024, 300, 1024, 768})},
         1,
         {5888, 2160},
         PortalCut{{0, 600, 2048, 1536}, {1024, 768}}},
        {"projector 1 left at (-1024, 300): laptop",
         {onX(kLaptop), onX({-1024, 300, 1024, 768})},
         0,
         {5888, 2160},
         PortalCut{{2048, 0, 3840, 2160}, {1920, 1080}}},
        // An output above the laptop (negative y) at scale 1, the laptop at 2.
        {"projector above",
         {onX(kLaptop), onX({320, -720, 1280, 720})},
         0,
         {3840, 3600},
         PortalCut{{0, 1440, 3840, 2160}, {1920, 1080}}},
        // A laptop at 1.5 (1280 x 720 logical) and a projector at 1 right of it.
        {"laptop 1.5, projector 1",
         {onX({0, 0, 1280, 720}), onX({1280, 0, 1280, 720})},
         1,
         {3840, 1080},
         PortalCut{{1920, 0, 1920, 1080}, {1280, 720}}},
        // Qt's Wayland platform: the laptop's screen holds its 3840 x 2160 device
        // pixels, which the picture has 1:1; the projector's are reduced.
        {"Qt on Wayland: laptop at 2",
         {onWayland(kLaptop, 2), onWayland({1920, 0, 1280, 720}, 1)},
         0,
         {6400, 2160},
         PortalCut{{0, 0, 3840, 2160}, {3840, 2160}}},
        {"Qt on Wayland: projector at 1",
         {onWayland(kLaptop, 2), onWayland({1920, 0, 1280, 720}, 1)},
         1,
         {6400, 2160},
         PortalCut{{3840, 0, 2560, 1440}, {1280, 720}}},
        // Pictures that are not of this desktop.
        {"another shape", {onX(kLaptop), onX({1920, 0, 1280, 720})}, 1, {3200, 2160}, std::nullopt},
        {"coarser than the screen",
         {onWayland(kLaptop, 2), onWayland({1920, 0, 1280, 720}, 1)},
         0,
         {3200, 1080},
         std::nullopt},
        {"the old desktop's",
         {onX(kLaptop), onX({1920, 0, 1280, 720})},
         1,
         {1920, 1080},
         std::nullopt},
        {"no such screen", {onX(kLaptop)}, 1, {1920, 1080}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<PortalCut> cut = platform::portalCut(c.outputs, c.screen, c.picture);
        EXPECT_EQ(cut, c.cut) << c.desktop;
        if (cut && c.cut) {
            EXPECT_EQ(cut->reduced(), c.cut->source.size() != c.cut->target) << c.desktop;
        }
    }
}

// The frame the reader is told: the desktop at the screen's own ratio, the picture's
// corner counted from the screen's; and the picture expected before the first.
TEST(PortalLayout, TheReaderIsToldTheDesktopAtTheScreensRatio) {
    const struct {
        const char* desktop;
        std::vector<PortalOutput> outputs;
        std::size_t screen;
        QSize expected;
        QPoint origin;
        QSize firstPicture;
    } cases[] = {
        {"one output", {onX(kLaptop)}, 0, {1920, 1080}, {0, 0}, {1920, 1080}},
        {"projector right",
         {onX(kLaptop), onX({1920, 0, 1280, 720})},
         1,
         {3200, 1080},
         {-1920, 0},
         {3200, 1080}},
        {"projector left, lower",
         {onX(kLaptop), onX({-1024, 300, 1024, 768})},
         1,
         {2944, 1080},
         {0, -300},
         {2944, 1080}},
        {"projector left, lower: laptop",
         {onX(kLaptop), onX({-1024, 300, 1024, 768})},
         0,
         {2944, 1080},
         {-1024, 0},
         {2944, 1080}},
        {"Qt on Wayland: laptop at 2",
         {onWayland(kLaptop, 2), onWayland({1920, 0, 1280, 720}, 1)},
         0,
         {6400, 2160},
         {0, 0},
         {6400, 2160}},
        {"Qt on Wayland: projector at 1",
         {onWayland(kLaptop, 2), onWayland({1920, 0, 1280, 720}, 1)},
         1,
         {3200, 1080},
         {-1920, 0},
         {6400, 2160}},
    };
    for (const auto& c : cases) {
        const platform::PortalFrame frame = platform::portalFrame(c.outputs, c.screen);
        EXPECT_EQ(frame.expected, c.expected) << c.desktop;
        EXPECT_EQ(frame.origin, c.origin) << c.desktop;
        EXPECT_EQ(platform::portalPictureSize(c.outputs), c.firstPicture) << c.desktop;
    }
}

// A picture as three bytes a pixel.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* row(int y) const { return bytes.data() + std::size_t(y) * width * 3; }
};

Picture noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::uint8_t& b : p.bytes) b = static_cast<std::uint8_t>(random());
    return p;
}

// The cut in its plainest form: each target pixel the mean of its k x k source
// pixels, halves up (k = 1: a copy); then the part at (left, top). Past the
// screen's edges the same rule goes on over the rest of the desktop (as a grab there
// would show the screen beside), black beyond the picture.
imaging::Raster reference(const Picture& picture, const PortalCut& cut, int left, int top,
                          int width, int height) {
    const int k = cut.source.width() / cut.target.width();
    imaging::Raster out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int tx = x + left, ty = y + top;
            int sum[3] = {};
            bool inside = true;
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    const int sx = cut.source.x() + tx * k + dx, sy = cut.source.y() + ty * k + dy;
                    if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height)
                        inside = false;
                    else
                        for (int c = 0; c < 3; ++c) sum[c] += picture.row(sy)[3 * sx + c];
                }
            if (!inside) continue;
            const int n = k * k;
            out.setPixel(x, y,
                         {static_cast<std::uint8_t>((sum[0] + n / 2) / n),
                          static_cast<std::uint8_t>((sum[1] + n / 2) / n),
                          static_cast<std::uint8_t>((sum[2] + n / 2) / n)});
        }
    return out;
}

// What the reader makes of the picture, told the screen's frame.
imaging::Raster read(const Picture& picture, const platform::PortalFrame& frame, int left, int top,
                     int width, int height) {
    imaging::Raster into(width, height);
    into.fill({1, 2, 3});  // anything but black, so that unwritten pixels show
    codecs::PictureRows rows(QSize(picture.width, picture.height), frame.expected, frame.origin,
                             left, top, into);
    for (std::int64_t y = 0; y < rows.rowsNeeded(); ++y) {
        const codecs::PictureRows::Span to = rows.span(y);
        if (to.to == nullptr) continue;
        std::copy(picture.row(static_cast<int>(y)) + 3 * to.x0,
                  picture.row(static_cast<int>(y)) + 3 * to.x1, to.to);
        rows.put(y);
    }
    rows.finish();
    return into;
}

// Small desktops like the ones above (a laptop at scale 2 with a projector at 1 right
// of it, left of it and lower, above it; Qt on Wayland), every screen of each, read
// whole and in parts, also parts that reach past the screen's edges.
TEST(PortalLayout, TheReaderGivesTheCutPixelForPixel) {
    const struct {
        const char* desktop;
        std::vector<PortalOutput> outputs;
        int factor;  // the picture's pixels per logical pixel
    } cases[] = {
        {"projector right", {onX({0, 0, 8, 6}), onX({8, 0, 4, 3})}, 2},
        {"projector left, lower", {onX({0, 0, 8, 6}), onX({-6, 2, 6, 4})}, 2},
        {"projector above", {onX({0, 0, 8, 6}), onX({2, -4, 4, 4})}, 2},
        {"all at scale 1", {onX({0, 0, 8, 6}), onX({-6, 2, 6, 4})}, 1},
        {"Qt on Wayland", {onWayland({0, 0, 8, 6}, 2), onWayland({8, 1, 4, 3}, 1)}, 2},
        {"Qt on Wayland, projector left",
         {onWayland({0, 0, 8, 6}, 2), onWayland({-4, 1, 4, 3}, 1)},
         2},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        const QRect box = platform::portalDesktop(c.outputs);
        const Picture picture = noise(box.width() * c.factor, box.height() * c.factor, seed++);
        for (std::size_t screen = 0; screen < c.outputs.size(); ++screen) {
            const std::optional<PortalCut> cut =
                platform::portalCut(c.outputs, screen, QSize(picture.width, picture.height));
            ASSERT_TRUE(cut.has_value()) << c.desktop << ", screen " << screen;
            const platform::PortalFrame frame = platform::portalFrame(c.outputs, screen);
            const QSize target = cut->target;
            const QRect parts[] = {{0, 0, target.width(), target.height()},
                                   {1, 1, 2, 2},
                                   {-2, -1, target.width(), target.height() + 2},
                                   {target.width() - 1, 0, 3, 3}};
            for (const QRect& part : parts) {
                const imaging::Raster got =
                    read(picture, frame, part.x(), part.y(), part.width(), part.height());
                const imaging::Raster want =
                    reference(picture, *cut, part.x(), part.y(), part.width(), part.height());
                int wrong = 0;
                for (int y = 0; y < part.height(); ++y)
                    for (int x = 0; x < part.width(); ++x)
                        wrong += got.pixel(x, y) != want.pixel(x, y);
                EXPECT_EQ(wrong, 0) << c.desktop << ", screen " << screen << ", part at "
                                    << part.x() << "," << part.y();
            }
        }
    }
}

}  // namespace
