// Pictures and heap states shared by the transform benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/raster.h"

namespace bench {

inline imaging::Raster noise(int width, int height, unsigned seed = 1) {
    imaging::Raster r = imaging::Raster::uninitialized(width, height);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = r.scanLine(y);
        for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(rng());
    }
    return r;
}

// The state of a program that has run for a while: a few thousand mixed allocations
// (mostly small, a quarter between 64 KiB and 8 MiB, a few rasters of other sizes, which
// are written like every picture of the program), all freed again, after which the heap
// has handed its free memory back to the system, as glibc does whenever its moving trim
// threshold is crossed. A heap block taken now is fresh memory, faulted in page by page
// on first touch: the slow case of a long run.
inline void churn(std::mt19937& rng) {
    constexpr int kAllocations = 3000;
    std::vector<std::unique_ptr<std::uint8_t[]>> live(64);
    std::vector<imaging::Raster> rasters(4);
    for (int i = 0; i < kAllocations; ++i) {
        if (i % 100 == 0) {
            rasters[rng() % rasters.size()] = imaging::Raster(64 + static_cast<int>(rng() % 1600),
                                                              64 + static_cast<int>(rng() % 900));
            continue;
        }
        const std::size_t bytes = rng() % 4 == 0
                                      ? (std::size_t{64} << 10) + rng() % (std::size_t{8} << 20)
                                      : 16 + rng() % 4096;
        auto& slot = live[rng() % live.size()];
        slot.reset(new std::uint8_t[bytes]);
        std::memset(slot.get(), 1, std::min<std::size_t>(bytes, 256));
    }
    live.clear();
    rasters.clear();
    malloc_trim(0);
}

// Reads every cache line of a raster (brings it into the caches, as a paint would).
inline void readThrough(const imaging::Raster& r) {
    unsigned sum = 0;
    const std::uint8_t* p = r.bits();
    for (std::size_t i = 0; i < r.byteCount(); i += 64) sum += p[i];
    benchmark::DoNotOptimize(sum);
}

}  // namespace bench
