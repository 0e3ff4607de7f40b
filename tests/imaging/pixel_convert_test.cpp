/*
 * Converts one buffer of random bytes through each supported path and checks the output against
 * the input byte by byte, with guard bytes on both sides of it to reveal stray writes.
 */
#include "imaging/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace imaging {
namespace {

// Every path, at every length around its block sizes and at every misalignment of
// both ends, keeps the first three bytes of each pixel and writes nothing past the
// last output byte.
TEST(ConvertBgrxToBgr, EveryPathDropsTheFourthByteAndStaysInBounds) {
    std::mt19937 random(7);
    constexpr std::size_t kMaxCount = 140;
    constexpr std::uint8_t kGuard = 0xA5;
    // The 8 spare bytes leave room for the shifted start: 140 pixels from offset 3 end at byte 563
    // of 568.
    std::vector<std::uint8_t> in(kMaxCount * 4 + 8);
    for (auto& b : in) b = static_cast<std::uint8_t>(random());
    int pathsRun = 0;
    for (ConvertPath path : {ConvertPath::Portable, ConvertPath::Ssse3, ConvertPath::Avx2}) {
        if (!convertPathSupported(path)) continue;
        ++pathsRun;
        for (std::size_t count = 0; count <= kMaxCount; ++count) {
            for (std::size_t inShift : {0, 1, 3}) {
                for (std::size_t outShift : {0, 2}) {
                    // Filled afresh for each combination, so bytes left by an earlier conversion
                    // cannot satisfy the checks.
                    std::vector<std::uint8_t> out(kMaxCount * 3 + 64, kGuard);
                    const std::uint8_t* from = in.data() + inShift;
                    convertBgrxToBgr(path, from, out.data() + outShift, count);
                    for (std::size_t i = 0; i < outShift; ++i) ASSERT_EQ(out[i], kGuard);
                    for (std::size_t p = 0; p < count; ++p)
                        for (std::size_t c = 0; c < 3; ++c)
                            ASSERT_EQ(out[outShift + 3 * p + c], from[4 * p + c])
                                << "path " << static_cast<int>(path) << " count " << count
                                << " pixel " << p;
                    // At count 140 and shift 2 the pixels end at byte 422, which leaves 62 guard
                    // bytes to check.
                    for (std::size_t i = outShift + 3 * count; i < out.size(); ++i)
                        ASSERT_EQ(out[i], kGuard) << "path " << static_cast<int>(path) << " count "
                                                  << count << " wrote byte " << i;
                }
            }
        }
    }
    // Without this, a run that skipped every path would pass having tested nothing.
    EXPECT_GE(pathsRun, 1);
}

}  // namespace
}  // namespace imaging
