#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/OnWorker.h"

namespace kivo {

// One kind of background work of an editor session (the preview build, the
// voice clean-up, the captions, the export, the saves). The work runs on a
// thread of the job's pool with copies of what it needs; what comes back
// (progress, the outcome) is delivered on the main thread in the order it was
// sent, and only while its run is current: a newer run that replaces it,
// stop() or the end of the job makes it stale, and stale news is dropped. So
// a delivery may touch the job's owner freely.
class EditorJob {
public:
    // Runs on `pool`: WorkerPool::work for short work, jobs for long.
    explicit EditorJob(WorkerPool& pool);
    ~EditorJob();
    EditorJob(const EditorJob&) = delete;
    EditorJob& operator=(const EditorJob&) = delete;

    // A run's way back to the main thread. Copies travel with the work.
    class Run {
    public:
        // Any thread: `news` runs later on the main thread unless the run is
        // stale by then.
        void post(std::function<void()> news) const;
        // Main thread only.
        bool isCurrent() const;

    private:
        friend class EditorJob;
        Run(std::weak_ptr<const uint64_t> generation, uint64_t number)
            : generation_(std::move(generation)), number_(number) {}
        std::weak_ptr<const uint64_t> generation_;
        uint64_t number_ = 0;
    };

    // Main thread. Every run so far becomes stale; the new one is current.
    Run replace();
    // Main thread. A run beside the current ones, stale only once a later
    // replace() or stop() makes them all stale.
    Run beside() const;
    // Main thread. Every run so far becomes stale.
    void stop();

    // Starts `work(run)` on the job's pool as a new run that replaces the
    // ones before it; `done` gets its Outcome on the main thread if the run
    // is still current then.
    template <class Work, class Done>
    void run(Work work, Done done) {
        start(replace(), std::move(work), std::move(done));
    }
    // The same beside the runs under way, each of which still delivers.
    template <class Work, class Done>
    void runBeside(Work work, Done done) {
        start(beside(), std::move(work), std::move(done));
    }

private:
    template <class Work, class Done>
    void start(Run current, Work work, Done done) {
        startOnWorker(
            pool_, [current, work = std::move(work)]() mutable { return work(current); },
            [current, done = std::move(done)](auto outcome) mutable {
                if (current.isCurrent()) done(std::move(outcome));
            });
    }

    WorkerPool& pool_;
    // Read and changed on the main thread only; runs hold it weakly, so a
    // job that is gone makes every run stale.
    std::shared_ptr<uint64_t> generation_;
};

}  // namespace kivo
