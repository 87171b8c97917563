#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace kivo::test {

// Runs the event loop until the condition holds. False after `seconds`: a
// guard against a hang, not a measure of speed.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 60) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A short nap between turns: spinning would take a core from the
        // work being waited for on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kivo::test
