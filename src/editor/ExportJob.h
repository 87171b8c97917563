#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/EditorJob.h"
#include "editor/ExportBackend.h"

namespace kivo {

// The export of an editor session: one at a time, its progress while it runs
// and how the last one ended. Main thread only; an export under way finishes
// after it is gone, unseen.
class ExportJob {
public:
    // `changed` runs whenever progress(), status() or lastFile() changed.
    ExportJob(std::shared_ptr<ExportBackend> backend, std::function<void()> changed);

    // Renders `request` on a worker into EditorExport::fileFor its recording
    // in `folder`, making the folder first when it is missing. Refused
    // (false) while an export runs. `then` gets the file on success.
    bool start(ExportRequest request, std::filesystem::path folder, std::function<void(std::filesystem::path)> then);

    bool isRunning() const { return progress_.has_value(); }
    // From 0 to 1 while an export runs; nothing otherwise.
    const std::optional<double>& progress() const { return progress_; }
    // "Exporting…", "Exported" or "Export failed: <why>".
    const std::optional<std::string>& status() const { return status_; }
    // The file of the newest export that succeeded.
    const std::optional<std::filesystem::path>& lastFile() const { return lastFile_; }

private:
    std::shared_ptr<ExportBackend> backend_;
    std::function<void()> changed_;
    std::optional<double> progress_;
    std::optional<std::string> status_;
    std::optional<std::filesystem::path> lastFile_;
    EditorJob job_;
};

}  // namespace kivo
