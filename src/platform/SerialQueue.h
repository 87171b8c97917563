#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "platform/MainThread.h"

namespace kivo {

// One named thread draining one FIFO of tasks. Only that thread touches the
// state its tasks own; other threads post to it.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // runs what is queued, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // The process's queue for short file work the main thread must not wait
    // for (small fsync'd writes, deletions). Lives until exit, then runs what
    // is left before the process ends.
    static SerialQueue& io();

    // Any thread. The task runs later on the queue's thread, in post order.
    // A task that throws is logged with the queue's label; the next one runs.
    void post(std::function<void()> task);

    // Blocks the caller until every task posted before has run. Never call it
    // on the main thread; tests and shutdown paths use it.
    void drain();

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Awaitable from a coroutine on the main thread: runs fn on the queue and
    // resumes the coroutine on the main thread with fn's result or exception.
    // A task rather than a bare awaiter, so `co_await queue.run(...)` can be
    // written in one expression (GCC 12 mishandles awaiter temporaries).
    template <class F>
    QCoro::Task<std::invoke_result_t<F>> run(F fn);

private:
    void loop();

    std::string label_;
    std::mutex mutex_;  // guards tasks_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace detail {
template <class R>
struct QueueAwaiter {
    SerialQueue* queue;
    std::function<R()> fn;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        queue->post([this, handle] {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    value = true;
                } else {
                    value = fn();
                }
            } catch (...) {
                error = std::current_exception();
            }
            MainThread::post([handle] { handle.resume(); });
        });
    }
    R await_resume() {
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>) return std::move(*value);
    }
};
}  // namespace detail

template <class F>
QCoro::Task<std::invoke_result_t<F>> SerialQueue::run(F fn) {
    using R = std::invoke_result_t<F>;
    detail::QueueAwaiter<R> awaiter{this, std::function<R()>(std::move(fn)), {}, {}};
    co_return co_await awaiter;
}

}  // namespace kivo
