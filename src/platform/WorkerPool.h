#pragma once

#include <QFuture>
#include <QThreadPool>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/ThreadHandOff.h"

namespace kivo {

// Threads for blocking work, of our own. Qt's global pool is left to Qt: its
// raster painter splits large fills over that pool and waits for them on the
// main thread, so a long job of ours there (two cores make two threads) would
// freeze every window that paints.
class WorkerPool {
public:
    // The process's pools, made on first use.
    //
    // Short blocking work: files, probes, document loads and saves,
    // thumbnails, a take's last flushes. onWorker's own. "kivo.work", a
    // thread per allowed core, at least two.
    static WorkerPool& work();
    // Long jobs: exports, an upload's copy and its analysis, mixdowns, the
    // voice clean-up, transcription, filmstrips; apart from the short work,
    // which they would otherwise hold up. "kivo.jobs", a thread per allowed
    // core, at least four: a job had rather share the cores than wait, with
    // nothing to show, behind an upload's copy and analysis.
    static WorkerPool& jobs();

    // Blocks until no pool of the process has work queued or running, work
    // started meanwhile included; false when `timeoutMs` passed first (-1:
    // no limit). Called before the application object goes, so that no work
    // outlives it (what it posts to the main thread, and Qt, need it), and by
    // tests. Never from a pool's own thread.
    static bool waitForAll(int timeoutMs = -1);
    // Whether any pool of the process has work running now.
    static bool anyBusy();

    // `name` (at most 15 characters) is given to each of its threads.
    WorkerPool(std::string name, int threads);
    ~WorkerPool();  // waits for what is queued and running
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    const std::string& name() const { return name_; }
    int threads() const { return pool_.maxThreadCount(); }

    // Any thread: runs `task` later on one of the pool's threads. What it
    // throws is logged with the pool's name.
    void start(std::function<void()> task);

    // Any thread: runs `work` later on one of the pool's threads; the future
    // finishes once it has. `work` catches its own exceptions and hands back
    // what it made beside the future (onWorker does), under a hand-off of its
    // own: a future's own result is read where ThreadSanitizer can't be told.
    template <class F>
    QFuture<void> run(F work) {
        return ThreadHandOff::run(pool_, [this, work = std::move(work)]() mutable {
            nameThread();
            work();
            ThreadHandOff::release(&pool_);  // seen by seeFinishedTasks
        });
    }

    // Blocks until nothing is queued or running here; false when `timeoutMs`
    // passed first.
    bool waitForDone(int timeoutMs = -1);
    int busyThreads() const { return pool_.activeThreadCount(); }

private:
    // For ThreadSanitizer: orders the caller after the tasks finished so far.
    void seeFinishedTasks() const;
    // Gives the calling thread the pool's name, once per thread.
    void nameThread() const;

    const std::string name_;
    QThreadPool pool_;
};

}  // namespace kivo
