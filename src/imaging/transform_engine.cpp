#include "transform_engine.h"

#include <climits>
#include <system_error>
#include <thread>

#include "error_texts.h"

namespace imaging::detail {

bool cpuHasAvx2() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx512() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = cpuHasAvx2() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

bool cpuSupports(Isa isa) noexcept {
    switch (isa) {
        case Isa::Portable:
            return true;
        case Isa::Avx2:
            return cpuHasAvx2();
        case Isa::Avx512:
            return cpuHasAvx512();
    }
    return false;
}

Engine bestEngine() noexcept {
    const Isa isa = cpuHasAvx512() ? Isa::Avx512 : cpuHasAvx2() ? Isa::Avx2 : Isa::Portable;
    return Engine{isa, true};
}

void forRowBands(int rows, std::int64_t work, const Engine& engine,
                 const std::function<void(int first, int last)>& body) {
    if (rows <= 0) return;
    if (!engine.threads || rows < 2 || work < engine.minThreadedWork) {
        body(0, rows);
        return;
    }
    const int split = rows / 2;
    std::thread helper;
    try {
        helper = std::thread([&body, split, rows] { body(split, rows); });
    } catch (const std::system_error&) {
        body(0, rows);
        return;
    }
    body(0, split);
    helper.join();
}

void requireRasterSize(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0) throw Error(texts::kNegativeSize);
    if (width > INT_MAX || height > INT_MAX) throw Error(texts::kRasterTooLarge);
    Raster::checkSize(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace imaging::detail
