#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloud/UploadProfile.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/PresetStore.h"

namespace kivo {

class EditRenderer;
struct VideoInfo;

// The copy of a recording that is sent: its edit rendered, or the movie
// transcoded, within a size cap, cached per video and profile.
namespace UploadCopy {

inline constexpr int64_t sizeCap = 524'288'000;

// What to render: a project and, when events.json decodes, its log.
struct RenderPlan {
    EditProject project;
    std::optional<EventLog> log;
};

// project.json when it decodes; else, when events.json decodes and the
// pointer was not drawn into the video or camera.mov exists, a default
// project (saved as project.json, a failure ignored, after a damaged one was
// moved aside as the editor does) of `newEdit`; else nothing: the recording
// is transcoded. Blocking, and waits for the recording's project lock: call
// it on a worker.
std::optional<RenderPlan> renderPlan(const std::filesystem::path& recording, const VideoInfo& info,
                                     const NewEditSettings& newEdit);

// <folder>/<video>-<profile>.mp4, and the hidden work file beside it.
std::filesystem::path copyFile(const std::filesystem::path& folder, const std::string& videoID, UploadProfile profile);
std::filesystem::path workFile(const std::filesystem::path& folder, const std::string& videoID, UploadProfile profile);

// Deletes the finished copies of a video in every profile (work files stay).
void removeCachedCopies(const std::filesystem::path& folder, const std::string& videoID);

struct Job {
    std::filesystem::path recording;
    std::string videoID;
    UploadProfile profile = UploadProfile::hd1080;
    std::filesystem::path cacheFolder;
    const RenderPlan* plan = nullptr;  // nothing: transcode
    EditRenderer* renderer = nullptr;  // needed with a plan
    int64_t cap = sizeCap;
    // Main thread, when a copy has to be made (the record shows "preparing").
    std::function<void()> onPreparing;
    // Any thread: the fraction of the copy being made.
    std::function<void(double)> onProgress;
    std::stop_token stop;
};

// A finished copy within the cap: taken from the cache, or made (one
// profile lower while it is larger than the cap). Throws the render's or
// transcode's error, or BackendError::http 413 when even 720p is too large.
QCoro::Task<std::filesystem::path> make(Job job);

}  // namespace UploadCopy
}  // namespace kivo
