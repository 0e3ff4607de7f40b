#include "platform/sound_length.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform {

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint64_t le64(std::string_view b, std::size_t at) {
    return (static_cast<std::uint64_t>(le32(b, at + 4)) << 32) | le32(b, at);
}

std::optional<std::chrono::milliseconds> lengthOf(std::uint64_t units, std::uint64_t perSecond) {
    if (perSecond == 0) return std::nullopt;
    return std::chrono::milliseconds(
        static_cast<std::int64_t>(units / perSecond * 1000 + units % perSecond * 1000 / perSecond));
}

std::optional<std::chrono::milliseconds> waveLength(std::string_view b) {
    std::uint32_t byteRate = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string_view id = b.substr(at, 4);
        const std::uint32_t size = le32(b, at + 4);
        if (id == "fmt " && size >= 16 && at + 8 + 16 <= b.size()) byteRate = le32(b, at + 16);
        // The data chunk may be cut short (only the file's start was read): its
        // size says how long the sound is.
        if (id == "data") return lengthOf(size, byteRate);
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return std::nullopt;
}

// The Ogg page header: "OggS", version, flags, granule position (8 bytes, from
// byte 6), serial number (from byte 14), page number, checksum, segment count (byte
// 26), the segment table, then the packets' bytes.
constexpr std::size_t kPageHeader = 27;

std::optional<std::chrono::milliseconds> oggLength(std::string_view b) {
    if (b.size() < kPageHeader) return std::nullopt;
    const std::size_t segments = static_cast<unsigned char>(b[26]);
    const std::size_t body = kPageHeader + segments;
    if (body + 19 > b.size()) return std::nullopt;
    const std::uint32_t serial = le32(b, 14);
    // The stream's first packet names its codec and, for Vorbis, its rate; Opus
    // counts its granules at 48 kHz whatever the input's rate.
    std::uint64_t rate = 0;
    if (b.substr(body, 7) == std::string_view("\x01vorbis", 7))
        rate = le32(b, body + 12);
    else if (b.substr(body, 8) == "OpusHead")
        rate = 48000;
    else
        return std::nullopt;
    // The last page of that stream holds the position of its last sample.
    for (std::size_t at = b.size() - kPageHeader + 1; at-- > 0;) {
        if (b.substr(at, 4) != "OggS" || le32(b, at + 14) != serial) continue;
        const std::uint64_t granule = le64(b, at + 6);
        if (granule == ~std::uint64_t{0}) continue;  // a page on which no packet ends
        return lengthOf(granule, rate);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::chrono::milliseconds> soundLength(std::string_view bytes) {
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE")
        return waveLength(bytes);
    if (bytes.substr(0, 4) == "OggS") return oggLength(bytes);
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> soundFileLength(const std::string& path) {
    constexpr std::streamoff kPart = std::streamoff{64} * 1024;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0) return std::nullopt;
    // The start, and (for an Ogg file, whose length is in its last page) the end.
    std::string bytes(static_cast<std::size_t>(std::min(size, 2 * kPart)), '\0');
    file.seekg(0);
    if (size <= 2 * kPart) {
        file.read(bytes.data(), static_cast<std::streamsize>(size));
    } else {
        file.read(bytes.data(), kPart);
        file.seekg(size - kPart);
        file.read(bytes.data() + kPart, kPart);
    }
    if (!file) return std::nullopt;
    return soundLength(bytes);
}

}  // namespace platform
