// A window timer with an interval and an enabled flag. Setting either to the
// value it already has changes nothing; any real change cancels the running
// countdown and, when the timer is enabled afterwards, starts a new one from that
// moment. (QTimer restarts on every start() and on setInterval of an active timer,
// which would let a second click on the same button push the start back.)
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace vcl {

class Timer : public QObject {
    Q_OBJECT
  public:
    explicit Timer(QObject* parent = nullptr);

    std::uint32_t interval() const { return interval_; }
    void setInterval(std::uint32_t ms);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    // How many countdowns have been started so far (each start or restart counts).
    int starts() const { return starts_; }
    // Milliseconds left in the running countdown, or -1 when disabled.
    int remaining() const { return enabled_ ? timer_.remainingTime() : -1; }

    std::function<void()> OnTimer;

  private:
    void restart();

    QTimer timer_;
    std::uint32_t interval_ = 1000;
    bool enabled_ = false;
    int starts_ = 0;
};

}  // namespace vcl
