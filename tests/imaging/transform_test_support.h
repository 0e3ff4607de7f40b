// Small helpers shared by the transform tests: building rasters from lists of values,
// the engines to try, and printing a raster when a comparison fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/raster.h"
#include "imaging/transform_engine.h"
#include "imaging/types.h"

namespace imaging {

// How GoogleTest prints a raster in a failure message: its size and first pixels.
inline void PrintTo(const Raster& r, std::ostream* os) {
    *os << r.width() << "x" << r.height();
    const int shown = std::min(r.width() * r.height(), 8);
    for (int i = 0; i < shown; ++i) {
        const TRGBStr p = r.pixel(i % r.width(), i / r.width());
        *os << (i == 0 ? " [" : " ") << int{p.B} << "/" << int{p.G} << "/" << int{p.R};
    }
    *os << (shown > 0 ? " ...]" : "");
}

}  // namespace imaging

namespace imaging::testing {

// A raster whose three channels all hold the given values, row by row.
inline Raster greyRaster(int width, int height, const std::vector<int>& values) {
    Raster r(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v =
                static_cast<std::uint8_t>(values[static_cast<std::size_t>(y * width + x)]);
            r.setPixel(x, y, TRGBStr{v, v, v});
        }
    }
    return r;
}

// The values of one channel, row by row; -1 marks a pixel whose channels differ.
inline std::vector<int> greyValues(const Raster& r) {
    std::vector<int> out;
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            const TRGBStr p = r.pixel(x, y);
            out.push_back(p.B == p.G && p.G == p.R ? p.B : -1);
        }
    }
    return out;
}

// Every engine this machine can run: each instruction set, with and without the
// helper thread (the thread forced on even for small pictures).
inline std::vector<detail::Engine> allEngines() {
    std::vector<detail::Engine> engines;
    for (detail::Isa isa : {detail::Isa::Portable, detail::Isa::Avx2, detail::Isa::Avx512}) {
        if (!detail::cpuSupports(isa)) continue;
        engines.push_back({isa, false});
        engines.push_back({isa, true, 0});
    }
    return engines;
}

inline std::string describe(const detail::Engine& e) {
    const char* isa = e.isa == detail::Isa::Avx512 ? "avx512"
                      : e.isa == detail::Isa::Avx2 ? "avx2"
                                                   : "portable";
    return std::string(isa) + (e.threads ? "+thread" : "");
}

enum class Content { Noise, BlackAndWhite, NearlyFlat };

inline Raster randomRaster(std::mt19937_64& rng, int width, int height, Content content) {
    Raster r = Raster::uninitialized(width, height);
    const int base = static_cast<int>(rng() % 254) + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = r.scanLine(y);
        for (int i = 0; i < width * 3; ++i) {
            const auto bits = rng();
            switch (content) {
                case Content::Noise:
                    row[i] = static_cast<std::uint8_t>(bits);
                    break;
                case Content::BlackAndWhite:
                    row[i] = (bits & 1) ? 255 : 0;
                    break;
                case Content::NearlyFlat:
                    row[i] = static_cast<std::uint8_t>(base + static_cast<int>(bits % 3) - 1);
                    break;
            }
        }
    }
    return r;
}

// Where two rasters first differ, for failure messages.
inline std::string firstDifference(const Raster& want, const Raster& got) {
    if (want.width() != got.width() || want.height() != got.height()) {
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) +
               ", want " + std::to_string(want.width()) + "x" + std::to_string(want.height());
    }
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const TRGBStr a = want.pixel(x, y);
            const TRGBStr b = got.pixel(x, y);
            if (!(a == b)) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(b.B) + "/" + std::to_string(b.G) + "/" + std::to_string(b.R) +
                       ", want " + std::to_string(a.B) + "/" + std::to_string(a.G) + "/" +
                       std::to_string(a.R);
            }
        }
    }
    return "no difference";
}

}  // namespace imaging::testing
