#pragma once

#include <QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/MainThread.h"
#include "platform/ThreadHandOff.h"
#include "platform/WorkerPool.h"

namespace kivo {

// What a piece of work gave: its value, or the exception that replaced it.
// Carried from the worker that ran it to the thread that wants it.
template <class T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;

    // The value, or the work's exception thrown here.
    T take() {
        if (error) std::rethrow_exception(error);
        if constexpr (std::is_void_v<T>)
            return;
        else
            return std::move(*value);
    }
};

// The sentence of a caught exception; "unknown error" for one that says
// nothing.
inline std::string whatOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Runs `work` here and keeps what it gave or threw.
template <class F>
Outcome<std::invoke_result_t<F&>> outcomeOf(F& work) {
    using T = std::invoke_result_t<F&>;
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            work();
            outcome.value = true;
        } else {
            outcome.value = work();
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Runs blocking work (files, decoding, encoding) on a thread of `pool` and
// resumes on the caller's thread with its value, or rethrows its exception
// there.
template <class F>
auto onWorker(WorkerPool& pool, F work) -> QCoro::Task<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    // The outcome comes back beside the future, under a hand-off of its own.
    // (Not started inside the co_await: GCC 12 destroys a lambda made there twice.)
    auto outcome = std::make_shared<std::optional<Outcome<T>>>();
    QFuture<void> done = pool.run([work = std::move(work), outcome]() mutable {
        outcome->emplace(outcomeOf(work));
        ThreadHandOff::release(outcome.get());
    });
    co_await done;
    ThreadHandOff::acquire(outcome.get());
    co_return (*outcome)->take();
}

// The same on the pool of short work (WorkerPool::work); long jobs name
// WorkerPool::jobs.
template <class F>
auto onWorker(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
    return onWorker(WorkerPool::work(), std::move(work));
}

// Runs `work` on a thread of `pool` and hands its Outcome to `then` on the
// main thread, after whatever the work itself posted there (MainThread::post
// order). For work that may outlive its starter: both hold copies only.
template <class F, class Then>
void startOnWorker(WorkerPool& pool, F work, Then then) {
    pool.start([work = std::move(work), then = std::move(then)]() mutable {
        MainThread::post([then = std::move(then), outcome = outcomeOf(work)]() mutable { then(std::move(outcome)); });
    });
}

// The same on the pool of short work.
template <class F, class Then>
void startOnWorker(F work, Then then) {
    startOnWorker(WorkerPool::work(), std::move(work), std::move(then));
}

}  // namespace kivo
