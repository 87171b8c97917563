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
        if (idle) return true;
    }
}

bool WorkerPool::anyBusy() {
    return work().busyThreads() > 0 || jobs().busyThreads() > 0;
}

WorkerPool::WorkerPool(std::string name, int threads) : name_(std::move(name)) {
    pool_.setMaxThreadCount(std::max(1, threads));
}

WorkerPool::~WorkerPool() {
    pool_.waitForDone();
}

void WorkerPool::start(std::function<void()> task) {
    pool_.start([this, task = std::move(task)] {
        nameThread();
        // One failing task must not end the process.
        try {
            task();
        } catch (const std::exception& e) {
            Log::error(name_ + ": task failed: " + e.what());
        } catch (...) {
            Log::error(name_ + ": task failed with an unknown exception");
        }
    });
}

bool WorkerPool::waitForDone(int timeoutMs) {
    return pool_.waitForDone(timeoutMs);
}

void WorkerPool::nameThread() const {
    // A thread serves one pool all its life; Qt names them all alike.
    thread_local const WorkerPool* named = nullptr;
    if (named == this) return;
    named = this;
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
}

}  // namespace kivo
