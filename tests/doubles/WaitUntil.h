#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace kivo::test {

// Runs the event loop until the condition holds. False after `seconds`: a
// guard against a hang, not a measure of speed.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 60) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace kivo::test
