// Slow, literal versions of the picture transforms, written step by step from the
// rules the program follows, with nothing clever in them: every named working value
// is a double, every expression is evaluated in long double (the 80-bit format with a
// 64-bit significand on x86-64), and a real becomes an integer by truncation.
//
// The fast code in src/imaging must produce exactly these pixels. The tests check this
// file against hand-worked examples first, then the fast code against this file.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "imaging/error_texts.h"
#include "imaging/raster.h"
#include "imaging/types.h"

namespace reference {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the reference needs long double with a 64-bit significand");

using imaging::Raster;
using imaging::TRGBStr;

// Round to the nearest integer, halves to the even neighbour, then clamp to 0..255.
// std::lrint rounds in the current mode, which is to nearest with ties to even unless
// someone changed it (the tests check that nobody did).
inline std::uint8_t SetByte(long double aValue) {
    if (aValue >= 255) return 255;
    if (aValue <= 0) return 0;
    return static_cast<std::uint8_t>(std::lrint(aValue));
}

// Bilinear resize, no half-pixel centring, rows first, then between the rows.
inline Raster BitmapResize_Bilinear(const Raster& Bitmap, int Width, int Height) {
    const int SrcWidth = Bitmap.width();
    const int SrcHeight = Bitmap.height();
    if (Width == 0) {
        throw imaging::Error(SrcWidth == 0 ? imaging::texts::kInvalidOperation
                                           : imaging::texts::kDivisionByZero);
    }
    const double wfactor = static_cast<long double>(SrcWidth) / Width;
    if (Height == 0) {
        throw imaging::Error(SrcHeight == 0 ? imaging::texts::kInvalidOperation
                                            : imaging::texts::kDivisionByZero);
    }
    const double hfactor = static_cast<long double>(SrcHeight) / Height;
    if (Bitmap.empty()) throw imaging::Error(imaging::texts::kEmptySource);

    const Raster SrcBM = Bitmap;
    Raster NewBM(Width, Height);
    const imaging::ConstRowTable pSrc = SrcBM.rows();
    const imaging::RowTable pDest = NewBM.rows();

    for (int iy = 0; iy < Height; ++iy) {
        for (int ix = 0; ix < Width; ++ix) {
            const double xx = static_cast<long double>(wfactor) * ix;
            const double yy = static_cast<long double>(hfactor) * iy;

            const int x0 = static_cast<int>(xx);
            int x1 = x0 + 1;
            if (x0 + 1 > SrcWidth - 1) x1 = x0;
            const int y0 = static_cast<int>(yy);
            int y1 = y0 + 1;
            if (y0 + 1 > SrcHeight - 1) y1 = y0;

            const double xRatio1 = static_cast<long double>(xx) - x0;
            const double xRatio0 = 1.0L - xRatio1;
            const double yRatio1 = static_cast<long double>(yy) - y0;
            const double yRatio0 = 1.0L - yRatio1;

            const TRGBStr p00 = pSrc[y0][x0];
            const TRGBStr p10 = pSrc[y0][x1];
            const TRGBStr p01 = pSrc[y1][x0];
            const TRGBStr p11 = pSrc[y1][x1];

            const double R1 = static_cast<long double>(xRatio0) * p00.R +
                              static_cast<long double>(xRatio1) * p10.R;
            const double R2 = static_cast<long double>(xRatio0) * p01.R +
                              static_cast<long double>(xRatio1) * p11.R;
            pDest[iy][ix].R = SetByte(static_cast<long double>(yRatio0) * R1 +
                                      static_cast<long double>(yRatio1) * R2);

            const double G1 = static_cast<long double>(xRatio0) * p00.G +
                              static_cast<long double>(xRatio1) * p10.G;
            const double G2 = static_cast<long double>(xRatio0) * p01.G +
                              static_cast<long double>(xRatio1) * p11.G;
            pDest[iy][ix].G = SetByte(static_cast<long double>(yRatio0) * G1 +
                                      static_cast<long double>(yRatio1) * G2);

            const double B1 = static_cast<long double>(xRatio0) * p00.B +
                              static_cast<long double>(xRatio1) * p10.B;
            const double B2 = static_cast<long double>(xRatio0) * p01.B +
                              static_cast<long double>(xRatio1) * p11.B;
            pDest[iy][ix].B = SetByte(static_cast<long double>(yRatio0) * B1 +
                                      static_cast<long double>(yRatio1) * B2);
        }
    }
    return NewBM;
}

// pi / 180 rounded to a 64-bit significand.
inline constexpr long double kDegToRad = 0.0174532925199432957692369076848861271344L;

// Nearest-pixel rotation about the top-left pixel, by inverse mapping; a positive
// angle turns clockwise on screen. Positions snap by adding 1/2 and truncating.
inline void Rotate(Raster& Source, double Angle) {
    double ra = Angle * kDegToRad;
    if (!(std::fabs(ra) < 0x1p63)) throw imaging::Error(imaging::texts::kBadAngle);
    double SinRad = std::sin(static_cast<long double>(ra));
    double CosRad = std::cos(static_cast<long double>(ra));

    const int soWidth = Source.width();
    const int soHeight = Source.height();

    int Px[4] = {0, soWidth - 1, soWidth - 1, 0};
    int Py[4] = {0, 0, soHeight - 1, soHeight - 1};
    for (int i = 0; i < 4; ++i) {
        const double sx = Px[i];
        const double sy = Py[i];
        Px[i] = static_cast<int>(static_cast<long double>(CosRad) * sx -
                                 static_cast<long double>(SinRad) * sy + 0.5L);
        Py[i] = static_cast<int>(static_cast<long double>(SinRad) * sx +
                                 static_cast<long double>(CosRad) * sy + 0.5L);
    }
    int PicLeft = Px[0], PicTop = Py[0], PicRight = Px[0], PicBottom = Py[0];
    for (int i = 1; i < 4; ++i) {
        if (Px[i] < PicLeft) PicLeft = Px[i];
        if (Py[i] < PicTop) PicTop = Py[i];
        if (Px[i] > PicRight) PicRight = Px[i];
        if (Py[i] > PicBottom) PicBottom = Py[i];
    }
    const int deWidth = PicRight - PicLeft + 1;
    const int deHeight = PicBottom - PicTop + 1;

    Raster Dest(deWidth, deHeight);
    Dest.fill(imaging::toPixel(imaging::clCream));
    const imaging::ConstRowTable pSources = static_cast<const Raster&>(Source).rows();
    const imaging::RowTable pDests = Dest.rows();

    ra = -Angle * kDegToRad;
    SinRad = std::sin(static_cast<long double>(ra));
    CosRad = std::cos(static_cast<long double>(ra));

    for (int iy = 0; iy < deHeight; ++iy) {
        for (int ix = 0; ix < deWidth; ++ix) {
            const int X = ix + PicLeft;
            const int Y = iy + PicTop;
            const int mx = static_cast<int>(static_cast<long double>(X) * CosRad -
                                            static_cast<long double>(Y) * SinRad + 0.5L);
            const int my = static_cast<int>(static_cast<long double>(X) * SinRad +
                                            static_cast<long double>(Y) * CosRad + 0.5L);
            if (0 <= mx && mx < soWidth && 0 <= my && my < soHeight) {
                pDests[iy][ix] = pSources[my][mx];
            }
        }
    }
    Source.swap(Dest);
}

// Mirrors: a cream picture of the same size, then the mirrored copy over all of it.
inline Raster MirrorLeftRight(const Raster& picture) {
    const int Wid = picture.width();
    const int Hei = picture.height();
    Raster BM(Wid, Hei);
    BM.fill(imaging::toPixel(imaging::clCream));
    for (int y = 0; y < Hei; ++y) {
        for (int x = 0; x < Wid; ++x) BM.setPixel(x, y, picture.pixel(Wid - 1 - x, y));
    }
    return BM;
}

inline Raster MirrorTopBottom(const Raster& picture) {
    const int Wid = picture.width();
    const int Hei = picture.height();
    Raster BM(Wid, Hei);
    BM.fill(imaging::toPixel(imaging::clCream));
    for (int y = 0; y < Hei; ++y) {
        for (int x = 0; x < Wid; ++x) BM.setPixel(x, y, picture.pixel(x, Hei - 1 - y));
    }
    return BM;
}

}  // namespace reference
