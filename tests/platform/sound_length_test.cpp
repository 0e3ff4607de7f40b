// The length of a sound file from its headers: WAVE by its data chunk, Ogg Vorbis and
// Opus by their last page; damaged and other files have none.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sound_length.h"

namespace {

using std::chrono::milliseconds;

void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

// A WAVE file of `dataBytes` of 16-bit samples; `written` of them actually present.
std::string wave(std::uint32_t rate, int channels, std::uint32_t dataBytes, std::uint32_t written) {
    std::string s = "RIFF";
    put32(s, 36 + dataBytes);
    s += "WAVE";
    s += "LIST";  // a chunk before the format, to be passed by
    put32(s, 3);
    s += "abc";
    s += '\0';  // its pad byte
    s += "fmt ";
    put32(s, 16);
    s += std::string("\x01\x00", 2);
    s += static_cast<char>(channels);
    s += '\0';
    put32(s, rate);
    put32(s, rate * channels * 2);
    s += static_cast<char>(channels * 2);
    s += '\0';
    s += std::string("\x10\x00", 2);
    s += "data";
    put32(s, dataBytes);
    s += std::string(written, '\0');
    return s;
}

// One Ogg page of stream `serial` holding `packet` (one segment, under 255 bytes).
std::string oggPage(std::uint32_t serial, std::uint64_t granule, const std::string& packet) {
    std::string s = "OggS";
    s += '\0';
    s += '\0';
    put64(s, granule);
    put32(s, serial);
    put32(s, 0);  // page number
    put32(s, 0);  // checksum, not read
    s += '\x01';
    s += static_cast<char>(packet.size());
    return s + packet;
}

std::string vorbisId(std::uint32_t rate) {
    std::string p("\x01vorbis", 7);
    put32(p, 0);
    p += '\x02';
    put32(p, rate);
    p += std::string(15, '\0');
    return p;
}

TEST(SoundLength, IsReadFromTheFilesOwnHeaders) {
    const std::string audio(100, 'x');
    const struct {
        const char* what;
        std::string bytes;
        std::optional<milliseconds> length;
    } cases[] = {
        {"WAVE, 1.5 s of 44.1 kHz stereo", wave(44100, 2, 44100 * 4 * 3 / 2, 64),
         milliseconds(1500)},
        {"WAVE read only to its data chunk's start", wave(8000, 1, 8000 * 2 / 4, 0),
         milliseconds(250)},
        {"WAVE without its format", std::string("RIFF\0\0\0\0WAVEdata\x10\0\0\0", 20),
         std::nullopt},
        {"Ogg Vorbis at 44.1 kHz, 0.9 s",
         oggPage(7, 0, vorbisId(44100)) + oggPage(7, 1000, audio) + oggPage(7, 39690, audio),
         milliseconds(900)},
        {"Ogg Vorbis whose last page ends no packet",
         oggPage(7, 0, vorbisId(48000)) + oggPage(7, 96000, audio) + oggPage(7, ~0ull, audio),
         milliseconds(2000)},
        {"Ogg with another stream's page last",
         oggPage(7, 0, vorbisId(48000)) + oggPage(7, 24000, audio) + oggPage(9, 999999, audio),
         milliseconds(500)},
        {"Ogg Opus, 3 s",
         oggPage(3, 0, "OpusHead" + std::string(11, '\1')) + oggPage(3, 144000, audio),
         milliseconds(3000)},
        {"Ogg of another codec",
         oggPage(3, 0, "Speex   " + std::string(72, '\0')) + oggPage(3, 16000, audio),
         std::nullopt},
        {"Ogg cut inside its first page", oggPage(7, 0, vorbisId(44100)).substr(0, 30),
         std::nullopt},
        {"neither", "ID3\x03 some mp3", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::soundLength(c.bytes), c.length);
    }
}

TEST(SoundLength, OfAFileReadsItsStartAndItsEnd) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("screenchalk-sound-" + std::to_string(::getpid()) + ".oga");
    // Larger than the two parts read: the last page lies far from the first.
    const std::string audio(200, 'a');
    std::string bytes = oggPage(5, 0, vorbisId(22050));
    for (int i = 1; i <= 800; ++i) bytes += oggPage(5, 22050u * i / 100, audio);
    ASSERT_GT(bytes.size(), 2u * 64 * 1024);
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    EXPECT_EQ(platform::soundFileLength(path), milliseconds(8000));
    std::filesystem::remove(path);
    EXPECT_FALSE(platform::soundFileLength(path).has_value());

    // The desktop theme's chime, which the countdown plays, lasts about a second.
    const std::string chime = "/usr/share/sounds/freedesktop/stereo/complete.oga";
    if (std::filesystem::exists(chime)) {
        const auto length = platform::soundFileLength(chime);
        ASSERT_TRUE(length.has_value());
        EXPECT_GT(*length, milliseconds(300));
        EXPECT_LT(*length, milliseconds(3000));
    }
}

}  // namespace
