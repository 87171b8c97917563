#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/WorkerPool.h"

namespace kivo::test {

// Runs the event loop until the task ends and gives its value or rethrows its
// error. (QCoro::waitFor of this QCoro version never returns from a task that
// throws.)
template <class T>
T wait(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value = true;
            } else {
                value = co_await std::move(t);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Runs the event loop until pred holds (true) or the time runs out (false,
// unless pred holds at the last look). The default time is a guard against a
// hang, long enough for a loaded machine (five seconds were not, for a
// thumbnail of a broken movie); never a measure of speed. Between turns a
// short nap (napMs): spinning would take a core from the work being waited
// for on a busy machine. A pred that is dear to ask (one that runs a
// program) takes a longer nap.
template <class Pred>
bool spinUntil(Pred pred, int timeoutMs = 60000, int napMs = 2) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(napMs));
    }
    return true;
}

// Runs the event loop until no task of the worker pools runs and what
// the last ones handed to the main thread has been handled over a few turns:
// after it, nothing more comes of the work already started (timers aside).
// For checking that something did not happen; never with a worker held at
// a closed gate.
inline bool workersIdle(int timeoutMs = 60000) {
    int quietTurns = 0;
    return spinUntil(
        [&] {
            quietTurns = WorkerPool::anyBusy() ? 0 : quietTurns + 1;
            return quietTurns > 3;
        },
        timeoutMs);
}

// Runs the event loop for a while: a duration, never a stand-in for a wait.
inline void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

}  // namespace kivo::test
