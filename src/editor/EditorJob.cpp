/*
 * Tells current runs from stale ones by one counter: a run keeps its number, and a later count
 * makes it stale.
 */
#include "editor/EditorJob.h"

namespace kivo {

EditorJob::EditorJob(WorkerPool& pool) : pool_(pool), generation_(std::make_shared<uint64_t>(0)) {}

EditorJob::~EditorJob() = default;

void EditorJob::Run::post(std::function<void()> news) const {
    // Checked on arrival, since the run may go stale on the way.
    MainThread::post([run = *this, news = std::move(news)] {
        if (run.isCurrent()) news();
    });
}

bool EditorJob::Run::isCurrent() const {
    auto generation = generation_.lock();
    return generation && *generation == number_;
}

EditorJob::Run EditorJob::replace() {
    return Run(generation_, ++*generation_);
}

EditorJob::Run EditorJob::beside() const {
    return Run(generation_, *generation_);
}

void EditorJob::stop() {
    ++*generation_;
}

}  // namespace kivo
