#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "render/EditorExport.h"

namespace kivo {

// One export: copies of everything it needs, so edits made meanwhile never
// reach it.
struct ExportRequest {
    std::filesystem::path recording;
    EditProject project;
    std::optional<EventLog> log;
    EditorExport::Options options;
    std::filesystem::path output;  // set by the export job on its worker
};

// The export render of an editor session.
class ExportBackend {
public:
    virtual ~ExportBackend() = default;

    // Worker: renders and encodes the export into request.output, reporting
    // progress 0...1 from the worker. On failure no partial file is left, an
    // earlier file at request.output stays, and the error's what() is the
    // reason. An edit that shows nothing is refused before encoding.
    virtual void exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) = 0;
};

}  // namespace kivo
