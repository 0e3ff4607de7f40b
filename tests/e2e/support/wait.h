// Waiting for what the program shows: polls a condition until it holds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// Polls `done` every `pollMs` until it returns true or `timeoutMs` has passed;
// returns its last answer.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000, int pollMs = 50) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return done();
}

inline void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace e2e
