// Small value types shared by every part of the program: pixels, colours,
// rectangles and points, laid out the way the picture code expects them.
#pragma once

#include <cstdint>

namespace imaging {

// One pixel of a 24-bit raster, stored blue, green, red.
struct TRGBStr {
    std::uint8_t B = 0;
    std::uint8_t G = 0;
    std::uint8_t R = 0;
    friend constexpr bool operator==(const TRGBStr&, const TRGBStr&) = default;
};
static_assert(sizeof(TRGBStr) == 3 && alignof(TRGBStr) == 1);

// A colour as a 32-bit value laid out 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

constexpr TColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}
constexpr std::uint8_t redOf(TColor c) {
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t greenOf(TColor c) {
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t blueOf(TColor c) {
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}
constexpr TRGBStr toPixel(TColor c) {
    return TRGBStr{blueOf(c), greenOf(c), redOf(c)};
}
constexpr TColor toColor(TRGBStr p) {
    return rgb(p.R, p.G, p.B);
}

inline constexpr TColor clRed = rgb(255, 0, 0);
inline constexpr TColor clBlue = rgb(0, 0, 255);
inline constexpr TColor clYellow = rgb(255, 255, 0);
inline constexpr TColor clWhite = rgb(255, 255, 255);
inline constexpr TColor clBlack = rgb(0, 0, 0);
inline constexpr TColor clSilver = rgb(192, 192, 192);
inline constexpr TColor clCream = rgb(255, 251, 240);
static_assert(clRed == 0x0000FF && clBlue == 0xFF0000 && clCream == 0xF0FBFF);

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and bottom edges lie outside: width = Right - Left.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr std::int32_t MIN(std::int32_t X, std::int32_t Y) {
    return X <= Y ? X : Y;
}
constexpr std::int32_t MAX(std::int32_t X, std::int32_t Y) {
    return X > Y ? X : Y;
}

}  // namespace imaging
