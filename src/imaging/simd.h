// Helpers for the vector kernels. Each kernel is an ordinary function compiled for a
// wider instruction set through a target attribute and called only after a run-time
// check (transform_engine.h), so the library itself still runs on any x86-64.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define IMAGING_HAVE_X86_KERNELS 1
#include <immintrin.h>
#define IMAGING_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define IMAGING_TARGET_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vbmi")))
#else
#define IMAGING_HAVE_X86_KERNELS 0
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define IMAGING_CHECK_GATHERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGING_CHECK_GATHERS 1
#endif
#endif

namespace imaging::detail {

// In sanitizer builds, checks that a gathered 4-byte read lies inside its buffer:
// gathers are invisible to AddressSanitizer, so the kernels prove it this way.
inline void checkGatherRead([[maybe_unused]] std::int64_t offset,
                            [[maybe_unused]] std::size_t bufferBytes) {
#if defined(IMAGING_CHECK_GATHERS)
    if (offset < 0 || static_cast<std::size_t>(offset) + 4 > bufferBytes) std::abort();
#endif
}

}  // namespace imaging::detail
