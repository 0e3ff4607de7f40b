#include "platform/sound_player.h"

#include <canberra.h>

#include <future>
#include <thread>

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
    if (!context_) return;
    // Destroying the context waits for the sounds still under way, and a sound
    // system that never ends a sound (PipeWire's ALSA plugin where PipeWire has
    // nowhere to play) would hold the program for ever as it exits. So the context
    // is destroyed on a thread of its own and waited for a bounded time; past it the
    // thread is left behind, with what it uses, and goes with the process.
    // Destroying may report unfinished sounds once more (as cancelled or destroyed):
    // the waiters go with the thread, alive as long as it may call them.
    auto waiters = std::make_shared<std::vector<std::unique_ptr<PlayWaiter>>>(std::move(waiters_));
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> done = destroyed->get_future();
    std::thread destroyer([context = context_, waiters, destroyed] {
        ca_context_destroy(context);
        destroyed->set_value();
    });
    if (done.wait_for(kDestroyLimit) == std::future_status::ready)
        destroyer.join();
    else
        destroyer.detach();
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
