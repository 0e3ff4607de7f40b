#include "platform/sound_player.h"

#include <canberra.h>

#ifdef SCREENCHALK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace platform {

void PlayWaiter::finish(int code) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        code_ = code;
    }
    finished_.notify_all();
}

std::optional<int> PlayWaiter::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!finished_.wait_for(lock, limit, [this] { return done_; })) return std::nullopt;
    return code_;
}

namespace {

void onFinished(ca_context*, std::uint32_t, int code, void* waiter) {
    static_cast<PlayWaiter*>(waiter)->finish(code);
}

}  // namespace

SoundPlayer::~SoundPlayer() {
    // Destroying the context may report unfinished sounds once more (as cancelled or
    // destroyed): the waiters are still alive then and ignore it.
    if (context_) ca_context_destroy(context_);
}

#ifdef SCREENCHALK_HAVE_ALSA
namespace {
// ALSA prints a few lines to standard error for every sound when the machine has
// no sound card ("Unknown PCM default"): not news for the user, so not shown.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
}  // namespace
#endif

ca_context* SoundPlayer::context() {
    std::lock_guard lock(mutex_);
    if (context_) return context_;
#ifdef SCREENCHALK_HAVE_ALSA
    snd_lib_error_set_handler(&quietAlsa);
#endif
    ca_context* made = nullptr;
    const int code = ca_context_create(&made);
    if (code != CA_SUCCESS || !made)
        throw SoundError(std::string("sound service unavailable: ") + ca_strerror(code));
    ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "screenchalk", CA_PROP_APPLICATION_ID,
                            "screenchalk", nullptr);
    // A failed open (no driver, no device) is not final: every play then fails at
    // once with an error code, which the callers expect.
    ca_context_open(made);
    context_ = made;
    return context_;
}

int SoundPlayer::playAndWait(const char* property, const char* value,
                             std::chrono::milliseconds limit) {
    ca_context* c = context();
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) return CA_ERROR_OOM;
    ca_proplist_sets(properties, property, value);
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");

    PlayWaiter* waiter = nullptr;
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        waiters_.push_back(std::make_unique<PlayWaiter>());
        waiter = waiters_.back().get();
        id = nextId_++;
    }
    const int started = ca_context_play_full(c, id, properties, &onFinished, waiter);
    ca_proplist_destroy(properties);
    if (started != CA_SUCCESS) return started;
    if (const std::optional<int> code = waiter->waitFor(limit)) return *code;
    ca_context_cancel(c, id);
    return CA_ERROR_CANCELED;
}

int SoundPlayer::playFile(const std::string& path, std::chrono::milliseconds limit) {
    return playAndWait(CA_PROP_MEDIA_FILENAME, path.c_str(), limit);
}

int SoundPlayer::playEvent(const char* eventId, std::chrono::milliseconds limit) {
    return playAndWait(CA_PROP_EVENT_ID, eventId, limit);
}

void SoundPlayer::startEvent(const char* eventId) noexcept {
    try {
        ca_context* c = context();
        std::uint32_t id = 0;
        {
            std::lock_guard lock(mutex_);
            id = nextId_++;
        }
        ca_context_play(c, id, CA_PROP_EVENT_ID, eventId, CA_PROP_MEDIA_ROLE, "event", nullptr);
    } catch (...) {
        // A beep that cannot sound is not an error worth reporting.
    }
}

}  // namespace platform
