// How the transforms run: which instruction set the inner loops use, and whether a
// large picture is split between the calling thread and one helper thread.
//
// The public transforms pick the best choice for this processor. Tests and benchmarks
// ask for a particular one, so that every kernel is checked on the machine at hand.
#pragma once

#include <cstdint>
#include <functional>

#include "raster.h"

namespace imaging::detail {

enum class Isa {
    Portable,  // plain C++, any processor
    Avx2,      // x86-64 with AVX2 and FMA (checked at run time)
    Avx512,    // AVX2 and FMA plus AVX-512 with byte permutes (F, BW, VBMI)
};

// Below this much work (roughly: destination pixels) the helper thread is not even
// offered a share: waking it would cost more than the share saves.
inline constexpr std::int64_t kMinThreadedWork = std::int64_t{1} << 16;

struct Engine {
    Isa isa = Isa::Portable;
    bool threads = false;
    std::int64_t minThreadedWork = kMinThreadedWork;
};

// AVX2 and FMA when this processor and operating system support them.
bool cpuHasAvx2() noexcept;
// AVX-512 F, BW and VBMI, as well as AVX2 and FMA.
bool cpuHasAvx512() noexcept;
// Whether this machine can run an engine with that instruction set.
bool cpuSupports(Isa isa) noexcept;

// The best engine for this machine: widest instruction set, helper thread on.
Engine bestEngine() noexcept;

// Which thread runs a chunk of rows: 0 the calling thread, 1 the helper. Lets a
// transform keep per-thread scratch memory.
using RowBody = std::function<void(int first, int last, int worker)>;

// Runs body over the rows [0, rows), `work` units in all. With engine.threads on and
// at least engine.minThreadedWork units, the rows go in chunks of a fixed amount of work, and a
// helper thread (started once, kept for the life of the program) is offered them too:
// both take the next chunk until none are left. The calling thread starts at once and
// never waits for a helper that has not begun, so on a busy machine a call costs no
// more than running alone. If body throws, no further chunk is started, the call waits
// until the helper has finished the chunk it is running, then rethrows (the calling
// thread's exception if both threw).
void forRowChunks(int rows, std::int64_t work, const Engine& engine, const RowBody& body);

// The transforms with a chosen engine (the public functions use bestEngine()).
Raster resize(const Raster& Bitmap, int Width, int Height, Engine engine);
void rotate(Raster& Source, double Angle, Engine engine);
Raster mirrorLeftRight(const Raster& picture, Engine engine);

// The same transforms writing into a raster that the caller keeps (its memory is
// reused when the size allows), for callers and benchmarks that repeat a step. The
// output must not be the input. On failure the output's content is unspecified.
void resizeInto(const Raster& Bitmap, int Width, int Height, Engine engine, Raster& out);
void rotateInto(const Raster& Source, double Angle, Engine engine, Raster& Dest);
void mirrorLeftRightInto(const Raster& picture, Engine engine, Raster& out);
void mirrorTopBottomInto(const Raster& picture, Raster& out);
void mirrorLeftRightInPlace(Raster& picture, Engine engine);

// The limits every transform checks before touching memory: a raster of this size can
// be made (throws imaging::Error otherwise).
void requireRasterSize(std::int64_t width, std::int64_t height);

}  // namespace imaging::detail
