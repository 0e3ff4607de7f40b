/*
 * Runs OnTimer at each timeout of a repeating QTimer, which real changes of interval or flag start
 * anew or stop.
 */
#include "timer.h"

#include <algorithm>
#include <limits>

#include "application.h"

namespace vcl {

Timer::Timer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { runHandler(OnTimer); });
}

void Timer::setInterval(std::uint32_t ms) {
    if (ms == interval_) return;
    interval_ = ms;
    if (enabled_) restart();
}

void Timer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) {
        restart();
    } else {
        timer_.stop();
    }
}

void Timer::restart() {
    // An interval of 0 means no timer at all on the system this mirrors.
    if (interval_ == 0) {
        // Ends a countdown left from the earlier interval; enabled_ stays true, so a later
        // non-zero interval starts one again.
        timer_.stop();
        return;
    }
    // QTimer takes an int, so 3000000000 becomes 2147483647 instead of turning negative.
    const auto ms = static_cast<int>(std::min<std::uint32_t>(
        interval_, static_cast<std::uint32_t>(std::numeric_limits<int>::max())));
    timer_.start(ms);
    ++starts_;
}

}  // namespace vcl
