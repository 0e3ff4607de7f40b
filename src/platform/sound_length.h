// How long a sound file lasts, read from its own headers, so that a synchronous play
// is held no longer than the sound itself (and a little slack): a sound service
// that takes a stream and never plays it (a sound server without a device behind
// it) would otherwise hold the program for the longest wait allowed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The length of a RIFF WAVE file (its data chunk over its byte rate), or of an Ogg
// file of Vorbis or Opus (the last page's granule position over the stream's
// rate), from the file's bytes; nothing for another or a damaged file.
std::optional<std::chrono::milliseconds> soundLength(std::string_view bytes);

// The same for a file on disk; nothing when it cannot be read. Reads at most the
// first and the last 64 KiB of it.
std::optional<std::chrono::milliseconds> soundFileLength(const std::string& path);

}  // namespace platform
