#pragma once

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace kivo {

// Where one thread hands work or a result to another through a queue that
// ThreadSanitizer can't see into: Qt's thread pools, event queue and futures
// are not built with it, so whatever the receiver reads of the sender's
// writes looks to it like a race. The sender calls release(at) after its last
// write, the receiver acquire(at) before its first read, both with the
// address of something that outlives the hand-off; the sanitizer then orders
// them as a lock would. Nothing in other builds.
namespace ThreadHandOff {

inline void release([[maybe_unused]] const void* at) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(at));
#endif
}

inline void acquire([[maybe_unused]] const void* at) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(at));
#endif
}

// A callable made on the sending thread and called, or dropped, on the
// receiving one, for a queue that keeps it where it was last moved (Qt's
// slot objects). Each move releases at the new place, after reading the old
// one under its hand-off; the call acquires there first and releases when
// done, and the end acquires: Qt may drop the callable on the sending thread
// after the receiver has called it.
template <class F>
class Carried {
public:
    explicit Carried(F fn) : fn_(std::move(fn)) { release(this); }
    Carried(Carried&& other) noexcept : fn_((acquire(&other), std::move(other.fn_))) { release(this); }
    Carried(const Carried&) = delete;
    Carried& operator=(const Carried&) = delete;
    Carried& operator=(Carried&&) = delete;
    ~Carried() { acquire(this); }

    void operator()() {
        acquire(this);
        fn_();
        release(this);
    }

private:
    F fn_;
};

namespace detail {
// Qt's pool calls run() on its thread, which acquires before touching any
// member the sender wrote.
template <class F>
class CarriedTask final : public QRunnable {
public:
    explicit CarriedTask(F fn) : fn_(std::move(fn)) {}
    void run() override {
        acquire(this);
        fn_();
    }

private:
    F fn_;
};
}  // namespace detail

// Any thread: runs fn on a thread of pool, after everything the caller did
// before. fn must not throw.
template <class F>
void start(QThreadPool& pool, F fn) {
    auto* task = new detail::CarriedTask<F>(std::move(fn));
    release(task);
    pool.start(task);
}

// The same, with a future that finishes once fn has run, for a coroutine to
// await. What fn gives back travels beside it, under a hand-off of its own:
// the future's own result would be read before an acquire could be made.
template <class F>
QFuture<void> run(QThreadPool& pool, F fn) {
    QPromise<void> promise;
    QFuture<void> done = promise.future();
    promise.start();
    start(pool, [fn = std::move(fn), promise = std::move(promise)]() mutable {
        fn();
        promise.finish();
    });
    return done;
}

}  // namespace ThreadHandOff
}  // namespace kivo
