#pragma once

#include <QSize>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

#include "cloud/UploadProfile.h"

namespace kivo {

struct EditProject;
struct EventLog;
struct VideoInfo;

// Renders a recording's edit into an upload copy through the export encoder
// at the sizes, frame rate and bit rate of an upload profile. The export layer
// provides it; the queue works without one (copies are then transcoded).
class EditRenderer {
public:
    virtual ~EditRenderer() = default;

    // The canvas size the upload options give for the profile.
    virtual QSize expectedSize(UploadProfile profile, const EditProject& project, const VideoInfo& source) = 0;

    // Writes the rendered edit to destination (replacing a file there);
    // progress from 0 to 1 on any thread. Throws the encoder's errors.
    virtual QCoro::Task<void> render(std::filesystem::path recording, const EditProject& project,
                                     const std::optional<EventLog>& log, UploadProfile profile,
                                     std::filesystem::path destination, std::function<void(double)> progress,
                                     std::stop_token stop) = 0;
};

}  // namespace kivo
