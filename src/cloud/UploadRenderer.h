#pragma once

#include "cloud/EditRenderer.h"

namespace kivo {

// Renders an upload copy through the export path: the upload options of the
// profile, the cleaned-up voice made first, the recording's own pointer images
// and render settings of its own (an editor open on the same recording is not
// affected), the composition at the options' frame rate, and the encoder.
class UploadRenderer : public EditRenderer {
public:
    QSize expectedSize(UploadProfile profile, const EditProject& project, const VideoInfo& source) override;
    QCoro::Task<void> render(std::filesystem::path recording, const EditProject& project,
                             const std::optional<EventLog>& log, UploadProfile profile,
                             std::filesystem::path destination, std::function<void(double)> progress,
                             std::stop_token stop) override;
};

}  // namespace kivo
