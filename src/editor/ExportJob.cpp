#include "editor/ExportJob.h"

#include "platform/ScopedLog.h"
#include "render/EditorExport.h"

namespace kivo {

namespace {
constexpr LogScope exportJobLog("editor");
}  // namespace

namespace fs = std::filesystem;

ExportJob::ExportJob(std::shared_ptr<ExportBackend> backend, std::function<void()> changed)
    : backend_(std::move(backend)), changed_(std::move(changed)), job_(WorkerPool::jobs()) {}

bool ExportJob::start(ExportRequest request, fs::path folder, std::function<void(fs::path)> then) {
    if (isRunning()) return false;
    progress_ = 0.0;
    status_ = "Exporting…";
    changed_();

    // Progress and the outcome reach the main thread in the order they
    // happen, and a progress value is applied only while the export still
    // runs: a finished export never leaves progress behind that would block
    // the next one.
    job_.run(
        [self = this, request = std::move(request), backend = backend_,
         folder = std::move(folder)](const EditorJob::Run& run) {
            ExportRequest named = request;
            try {
                fs::create_directories(folder);
                // Named here, with the folder made: its file system sets how
                // long the name may be.
                named.output = EditorExport::fileFor(request.recording, folder);
                backend->exportMovie(named, [self, &run](double p) {
                    run.post([self, p] {
                        if (!self->progress_) return;
                        self->progress_ = p;
                        self->changed_();
                    });
                });
            } catch (...) {
                exportJobLog.error("export failed: " + whatOf(std::current_exception()));
                throw;
            }
            exportJobLog.info("exported " + named.output.filename().string() + " at " +
                              std::to_string(int64_t(request.options.shortSide)) + "p" +
                              std::to_string(request.options.fps));
            return named.output;
        },
        [this, then = std::move(then)](Outcome<fs::path> outcome) {
            progress_.reset();
            if (outcome.error) {
                status_ = "Export failed: " + whatOf(outcome.error);
            } else {
                status_ = "Exported";
                lastFile_ = *outcome.value;
            }
            changed_();
            if (!outcome.error && then) then(*outcome.value);
        });
    return true;
}

}  // namespace kivo
