// Event sounds through the desktop's sound service (libcanberra): a synchronous play
// that waits for the sound's end on a condition variable, and fire-and-forget sounds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct ca_context;

namespace platform {

// The sound service could not be created at all (not a missing file or device).
class SoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The end of one sound, reported from the sound service's own thread. Only the first
// report counts: the service may report a sound again when it shuts down.
class PlayWaiter {
  public:
    void finish(int code) noexcept;
    // The first reported code, or nothing when `limit` passed without a report.
    std::optional<int> waitFor(std::chrono::milliseconds limit);

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    int code_ = 0;
};

class SoundPlayer {
  public:
    SoundPlayer() = default;
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Plays a sound file, or a sound of the desktop's theme by its event name, and
    // returns when it has ended, failed, or `limit` has passed (the sound is then
    // stopped). The result is the service's code: 0 when the sound played to its end.
    // Throws SoundError only when the service cannot be created.
    int playFile(const std::string& path, std::chrono::milliseconds limit);
    int playEvent(const char* eventId, std::chrono::milliseconds limit);

    // Starts a theme sound and returns at once, whatever happens. Never throws.
    void startEvent(const char* eventId) noexcept;

    // How long the end of the player waits for the sound service to shut down.
    static constexpr std::chrono::milliseconds kDestroyLimit{1000};

  private:
    ca_context* context();  // made on first use
    int playAndWait(const char* property, const char* value, std::chrono::milliseconds limit);

    std::mutex mutex_;
    ca_context* context_ = nullptr;
    std::uint32_t nextId_ = 1;
    // Every waiter handed to the service lives as long as the service does.
    std::vector<std::unique_ptr<PlayWaiter>> waiters_;
};

}  // namespace platform
