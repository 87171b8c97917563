#include "platform/WorkerPool.h"

#include <QDeadlineTimer>

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "platform/Log.h"
#include "platform/ThisProcess.h"

namespace kivo {

WorkerPool& WorkerPool::work() {
    static WorkerPool pool("kivo.work", std::max(2, ThisProcess::allowedCores()));
    return pool;
}

WorkerPool& WorkerPool::jobs() {
    static WorkerPool pool("kivo.jobs", std::max(4, ThisProcess::allowedCores()));
    return pool;
}

bool WorkerPool::waitForAll(int timeoutMs) {
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    WorkerPool* const pools[] = {&work(), &jobs()};
    // Work on one pool may start work on another: done once a whole round
    // finds every pool idle.
    for (;;) {
        bool idle = true;
        for (WorkerPool* pool : pools) {
            if (pool->busyThreads() == 0) continue;
            idle = false;
            if (!pool->waitForDone(int(deadline.remainingTime()))) return false;
        }
        if (idle) {
            for (WorkerPool* pool : pools) pool->seeFinishedTasks();
            return true;
        }
    }
}

bool WorkerPool::anyBusy() {
    if (work().busyThreads() > 0 || jobs().busyThreads() > 0) return true;
    work().seeFinishedTasks();
    jobs().seeFinishedTasks();
    return false;
}

WorkerPool::WorkerPool(std::string name, int threads) : name_(std::move(name)) {
    pool_.setMaxThreadCount(std::max(1, threads));
}

WorkerPool::~WorkerPool() {
    pool_.waitForDone();
}

void WorkerPool::start(std::function<void()> task) {
    ThreadHandOff::start(pool_, [this, task = std::move(task)] {
        nameThread();
        // One failing task must not end the process.
        try {
            task();
        } catch (const std::exception& e) {
            Log::error(name_ + ": task failed: " + e.what());
        } catch (...) {
            Log::error(name_ + ": task failed with an unknown exception");
        }
        ThreadHandOff::release(&pool_);  // seen by seeFinishedTasks
    });
}

bool WorkerPool::waitForDone(int timeoutMs) {
    const bool done = pool_.waitForDone(timeoutMs);
    if (done) seeFinishedTasks();
    return done;
}

void WorkerPool::seeFinishedTasks() const {
    // The caller goes on to read what the finished tasks wrote. Qt's count of
    // busy threads, read under its own lock, orders nothing for the thread
    // sanitizer, and an idle pool is not waited for at all.
    ThreadHandOff::acquire(&pool_);
}

void WorkerPool::nameThread() const {
    // A thread serves one pool all its life; Qt names them all alike.
    thread_local const WorkerPool* named = nullptr;
    if (named == this) return;
    named = this;
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
}

}  // namespace kivo
