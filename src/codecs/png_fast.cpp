#include "codecs/png_fast.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/raster_memory.h"
#include "imaging/transform_engine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace codecs {

namespace {

using png_rows::bigEndian;

// The scratch for the next read, made ready (every page touched) ahead of it.
struct Prepared {
    std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    void release() noexcept {
        if (data != nullptr) imaging::detail::givePixelMemory(data, bytes);
        data = nullptr;
        bytes = 0;
    }
};
Prepared& prepared() {
    static Prepared p;
    return p;
}

// The inflated stream's scratch: the prepared one when it is large enough, else a
// fresh block. Screen-sized, so it is given back after this read.
struct Block {
    std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    explicit Block(std::size_t n) {
        Prepared& p = prepared();
        if (p.data != nullptr && p.bytes >= n) {
            data = p.data;
            bytes = p.bytes;
            p = Prepared{};
        } else {
            data = imaging::detail::takePixelMemory(n);
            bytes = n;
        }
    }
    ~Block() { imaging::detail::givePixelMemory(data, bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
        if (d) libdeflate_free_decompressor(d);
    }
};

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

#if defined(__SSE2__)
// One pixel (3 or 4 bytes) at a time in 16-bit lanes; reads 4 bytes, so the row
// must be followed by at least one readable byte.
template <int Bpp>
void paethRowSse2(std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    auto load = [](const std::uint8_t* p) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
    };
    auto absolute = [&](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
    auto choose = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    for (std::size_t x = 0; x < rowBytes; x += Bpp) {
        const __m128i b = load(prev + x);
        const __m128i d = load(row + x);
        // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|
        const __m128i pbRaw = _mm_sub_epi16(a, c);
        const __m128i paRaw = _mm_sub_epi16(b, c);
        const __m128i pa = absolute(paRaw), pb = absolute(pbRaw),
                      pc = absolute(_mm_add_epi16(paRaw, pbRaw));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i nearest =
            choose(_mm_cmpeq_epi16(pa, smallest), a, choose(_mm_cmpeq_epi16(pb, smallest), b, c));
        const __m128i value = _mm_and_si128(_mm_add_epi16(d, nearest), _mm_set1_epi16(0xFF));
        const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(value, value));
        std::memcpy(row + x, &packed, Bpp);
        a = value;
        c = b;
    }
}
#endif

// Undoes one row's filter in place; `prev` is the row above, already unfiltered
// (zeros for the first). False for an unknown filter.
bool unfilter(int filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes,
              int bpp) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (std::size_t x = static_cast<std::size_t>(bpp); x < rowBytes; ++x)
                row[x] = static_cast<std::uint8_t>(row[x] + row[x - bpp]);
            return true;
        case 2:
            for (std::size_t x = 0; x < rowBytes; ++x)
                row[x] = static_cast<std::uint8_t>(row[x] + prev[x]);
            return true;
        case 3:
            for (std::size_t x = 0; x < rowBytes; ++x) {
                const int left = x >= static_cast<std::size_t>(bpp) ? row[x - bpp] : 0;
                row[x] = static_cast<std::uint8_t>(row[x] + ((left + prev[x]) >> 1));
            }
            return true;
        case 4:
#if defined(__SSE2__)
            if (bpp == 3) {
                paethRowSse2<3>(row, prev, rowBytes);
                return true;
            }
            if (bpp == 4) {
                paethRowSse2<4>(row, prev, rowBytes);
                return true;
            }
#endif
            for (std::size_t x = 0; x < rowBytes; ++x) {
                const bool first = x < static_cast<std::size_t>(bpp);
                row[x] = static_cast<std::uint8_t>(
                    row[x] + paeth(first ? 0 : row[x - bpp], prev[x], first ? 0 : prev[x - bpp]));
            }
            return true;
        default:
            return false;
    }
}

// One row of unfiltered RGB or RGBA pixels into blue-green-red, `count` pixels.
void toBgrPlain(const std::uint8_t* from, int bpp, std::uint8_t* to, std::int64_t count) {
    for (std::int64_t x = 0; x < count; ++x, from += bpp, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same, 4 or 5 pixels a shuffle. Stores 16 bytes at a time but never past the
// row's own `count` pixels (the next row may be another thread's).
__attribute__((target("ssse3"))) void toBgrSsse3(const std::uint8_t* from, int bpp,
                                                 std::uint8_t* to, std::int64_t count) {
    std::int64_t x = 0;
    if (bpp == 3) {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        // 5 pixels (15 bytes) a step; 16 bytes read and written.
        for (; x + 6 <= count; x += 5, from += 15, to += 15) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(v, order));
        }
    } else {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
        // 4 pixels (16 bytes in, 12 out); 16 bytes written.
        for (; x + 6 <= count; x += 4, from += 16, to += 12) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(v, order));
        }
    }
    toBgrPlain(from, bpp, to, count - x);
}

bool haveSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

void toBgr(const std::uint8_t* from, int bpp, std::uint8_t* to, std::int64_t count) {
#if defined(__x86_64__) || defined(__i386__)
    if (haveSsse3()) return toBgrSsse3(from, bpp, to, count);
#endif
    toBgrPlain(from, bpp, to, count);
}

}  // namespace

namespace png_rows {
bool unfilter(int filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes,
              int bpp) {
    return codecs::unfilter(filter, row, prev, rowBytes, bpp);
}
void toBgr(const std::uint8_t* from, int bpp, std::uint8_t* to, std::int64_t count) {
    codecs::toBgr(from, bpp, to, count);
}
}  // namespace png_rows

void forgetFastPngRead() noexcept {
    prepared().release();
}

void prepareFastPngRead(int width, int height) noexcept {
    if (width <= 0 || height <= 0) return;
    // Room for the largest stream of that size: RGBA, a filter byte a row.
    const std::size_t need =
        (static_cast<std::size_t>(width) * 4 + 1) * static_cast<std::size_t>(height) + 16;
    Prepared& p = prepared();
    if (p.data != nullptr && p.bytes >= need) return;
    p.release();
    try {
        p.data = imaging::detail::takePixelMemory(need);
        p.bytes = need;
        std::memset(p.data, 0, need);
    } catch (...) {
        // The read makes its own scratch then.
        p = Prepared{};
    }
}

FastPngResult readPngFast(std::uint8_t* data, std::size_t bytes, QSize expected, QPoint origin,
                          int left, int top, imaging::Raster& into, QSize& size) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes < 8 + 25 || std::memcmp(data, kSignature, 8) != 0)
        return FastPngResult::NotForThisReader;
    // The header, which must come first.
    if (bigEndian(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return FastPngResult::Broken;
    const std::uint8_t* h = data + 16;
    const std::uint32_t width = bigEndian(h), height = bigEndian(h + 4);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return FastPngResult::Broken;
    size = QSize(static_cast<int>(width), static_cast<int>(height));
    if (!PictureRows::fits(size, expected)) return FastPngResult::WrongSize;
    const int depth = h[8], colourType = h[9], interlace = h[12];
    if (depth != 8 || (colourType != 2 && colourType != 6) || interlace != 0 || h[10] != 0 ||
        h[11] != 0)
        return FastPngResult::NotForThisReader;
    const int bpp = colourType == 2 ? 3 : 4;

    // The compressed stream, gathered in place from its IDAT chunks.
    std::size_t pos = 8 + 25, gathered = 0;
    std::uint8_t* stream = nullptr;
    bool ended = false;
    while (pos + 12 <= bytes) {
        const std::size_t length = bigEndian(data + pos);
        if (length > bytes - pos - 12) return FastPngResult::Broken;
        const std::uint8_t* type = data + pos + 4;
        std::uint8_t* chunk = data + pos + 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (stream == nullptr) stream = chunk;
            std::memmove(stream + gathered, chunk, length);
            gathered += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        } else if ((type[0] & 0x20) == 0) {
            // An unknown chunk that a reader must understand (a palette, say).
            if (std::memcmp(type, "PLTE", 4) != 0) return FastPngResult::NotForThisReader;
        }
        pos += length + 12;
    }
    if (stream == nullptr || !ended) return FastPngResult::Broken;

    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    const std::size_t stride = rowBytes + 1;
    if (stride > SIZE_MAX / height - 1) return FastPngResult::Broken;
    const std::size_t total = stride * height;
    // Screen-sized scratch, only for this read; a few bytes more for the SSE2 loads.
    Block raw(total + 16);
    Decompressor inflater;
    if (inflater.d == nullptr) return FastPngResult::NotForThisReader;
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress(inflater.d, stream, gathered, raw.data, total, &produced) !=
            LIBDEFLATE_SUCCESS ||
        produced != total)
        return FastPngResult::Broken;
    std::memset(raw.data + total, 0, 16);

    PictureRows rows(size, expected, origin, left, top, into);
    const std::int64_t y1 = rows.rowsNeeded();
    if (y1 == 0) return FastPngResult::Read;

    // A row's filter may need the row above unfiltered, except None and Sub: each of
    // those starts a run of rows that can be unfiltered on its own. The runs go to
    // both cores, each row turned into the raster's pixels as soon as it is plain;
    // rows that are reduced go in order afterwards.
    std::vector<std::int64_t> runs;
    for (std::int64_t y = 0; y < y1; ++y) {
        const std::uint8_t filter = raw.data[static_cast<std::size_t>(y) * stride];
        if (y == 0 || filter == 0 || filter == 1) runs.push_back(y);
    }
    runs.push_back(y1);
    const std::unique_ptr<std::uint8_t[]> zeros(new std::uint8_t[rowBytes + 16]());
    const bool inOrder = rows.reduced();
    std::atomic<bool> broken{false};
    imaging::detail::forRowChunks(
        static_cast<int>(runs.size() - 1), y1 * static_cast<std::int64_t>(width),
        imaging::detail::bestEngine(), [&](int first, int last, int) {
            for (int run = first; run < last && !broken.load(std::memory_order_relaxed); ++run) {
                const std::uint8_t* prev = zeros.get();
                for (std::int64_t y = runs[run]; y < runs[run + 1]; ++y) {
                    std::uint8_t* row = raw.data + static_cast<std::size_t>(y) * stride + 1;
                    if (!unfilter(row[-1], row, prev, rowBytes, bpp)) {
                        broken = true;
                        return;
                    }
                    prev = row;
                    if (inOrder) continue;
                    const PictureRows::Span to = rows.span(y);
                    if (to.to != nullptr) toBgr(row + bpp * to.x0, bpp, to.to, to.x1 - to.x0);
                }
            }
        });
    if (broken) return FastPngResult::Broken;
    if (inOrder) {
        for (std::int64_t y = 0; y < y1; ++y) {
            const PictureRows::Span to = rows.span(y);
            toBgr(raw.data + static_cast<std::size_t>(y) * stride + 1 + bpp * to.x0, bpp, to.to,
                  to.x1 - to.x0);
            rows.put(y);
        }
        rows.finish();
    }
    return FastPngResult::Read;
}

}  // namespace codecs
