// Helpers for tests that drive modal windows from inside their event loops.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing_support {

// Runs `inside` once `w` is visible, from within whatever event loop is running
// then (typically the modal loop of w itself).
inline void whenShown(QWidget* w, std::function<void()> inside) {
    auto* poll = new QTimer(w);  // goes with the window, should it never show
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, w, inside] {
        if (!w->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        inside();
    });
    poll->start();
}

}  // namespace testing_support
