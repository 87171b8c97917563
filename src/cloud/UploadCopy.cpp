/*
 * Settles which file is sent for a recording. renderPlan blocks on the project lock and finds the
 * edit to render, if there is one; make then renders that edit or transcodes the movie, and steps
 * down a profile while the result exceeds the cap. Finished copies are found again purely by a
 * name built from video id and profile, so whoever changes the edit must call removeCachedCopies
 * before the next make. The plan is passed as a bare pointer and has to outlive the make
 * coroutine.
 */
#include "cloud/UploadCopy.h"

#include <chrono>
#include <system_error>

#include "cloud/BackendError.h"
#include "cloud/EditRenderer.h"
#include "cloud/Transcoder.h"
#include "model/ProjectFiles.h"
#include "model/SavedEdit.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "platform/media/VideoInfo.h"

namespace kivo::UploadCopy {

namespace fs = std::filesystem;

std::optional<RenderPlan> renderPlan(const fs::path& recording, const VideoInfo& info, const NewEditSettings& newEdit) {
    // The plan may write project.json: no editor save, library change or
    // recovery writes the folder meanwhile.
    const auto held = ProjectLock::acquire(recording);
    const fs::path folder = ProjectFiles::folder(recording);
    std::optional<EventLog> log = EventLog::load(folder / ProjectFiles::eventsFile);
    // Read as the editor reads it: a damaged project.json is moved aside
    // before the default edit below is saved in its place.
    SavedEdit saved = SavedEdit::read(recording);
    if (saved.project) {
        // Bounded as the editor bounds it: a damaged file's clips never reach past the recording.
        saved.project->clampTimeline(info.duration);
        // The log may be empty here: a saved project is rendered with or without recorded events.
        return RenderPlan{std::move(*saved.project), std::move(log)};
    }
    std::error_code ec;
    if (log && (!log->cursorInVideo || fs::exists(folder / ProjectFiles::cameraFile, ec))) {
        EditProject project = EditProject::makeDefault(info.duration, &*log, newEdit);
        // All three branches lead to the same returned plan; they differ only in whether the
        // default project is written to disk.
        if (!held) {
            Log::warning("default project of " + recording.filename().string() + " not saved: the recording moved");
        } else if (saved.keepUnsaved) {
            Log::warning("default project of " + recording.filename().string() +
                         " not saved: its unreadable project.json stays in place");
        } else {
            // The render uses the project in memory, so a failed save must not end the upload.
            try {
                project.save(recording);
            } catch (const std::exception& e) {
                Log::warning("default project of " + recording.filename().string() + " not saved: " + e.what());
            }
        }
        return RenderPlan{std::move(project), std::move(log)};
    }
    return std::nullopt;
}

fs::path copyFile(const fs::path& folder, const std::string& videoID, UploadProfile profile) {
    return folder / (videoID + "-" + std::string(UploadProfiles::rawValue(profile)) + ".mp4");
}

// Kept in the same folder as the copy, so that the rename in make stays on one file system.
fs::path workFile(const fs::path& folder, const std::string& videoID, UploadProfile profile) {
    return folder / ("." + videoID + "-" + std::string(UploadProfiles::rawValue(profile)) + ".mp4");
}

void removeCachedCopies(const fs::path& folder, const std::string& videoID) {
    // Every profile is tried because make may have stepped down from the one requested; a missing
    // file is no error.
    for (UploadProfile p : UploadProfiles::all) {
        std::error_code ignored;
        fs::remove(copyFile(folder, videoID, p), ignored);
    }
}

namespace {
std::optional<int64_t> sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // On failure file_size returns the largest unsigned value, which the cast would turn into -1.
    if (ec) return std::nullopt;
    return int64_t(size);
}
std::string megabytes(const fs::path& file) {
    // Whole megabytes, rounded down: 1,999,999 bytes gives "1", and an unreadable file "0".
    return std::to_string(sizeOf(file).value_or(0) / 1'000'000);
}
}  // namespace

QCoro::Task<fs::path> make(Job job) {
    UploadProfile profile = job.profile;
    while (true) {
        const fs::path copy = copyFile(job.cacheFolder, job.videoID, profile);
        const fs::path work = workFile(job.cacheFolder, job.videoID, profile);
        std::error_code ec;
        // A cached copy skips onPreparing and the work, but still passes the size check below.
        if (!fs::exists(copy, ec)) {
            if (job.onPreparing) job.onPreparing();
            const auto started = std::chrono::steady_clock::now();
            if (job.plan) {
                auto rendering = job.renderer->render(job.recording, job.plan->project, job.plan->log, profile, work,
                                                      job.onProgress, job.stop);
                co_await rendering;
            } else {
                auto transcoding = Transcoder::transcode(job.recording, work, profile, job.onProgress, job.stop);
                co_await transcoding;
            }
            // Reached only when nothing was thrown, so a half-made file never gets the name that
            // counts as cached.
            fs::rename(work, copy);  // throws filesystem_error
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
            Log::info(std::string(job.plan ? "rendered " : "transcoded ") +
                      std::string(UploadProfiles::label(profile)) + " in " + std::to_string(seconds) +
                      "s: " + megabytes(job.recording) + " MB to " + megabytes(copy) + " MB");
        }
        const auto size = sizeOf(copy);
        // The cap itself is allowed: with 524,288,000, a copy of exactly that size is returned and
        // one byte more is rejected.
        if (!size || *size <= job.cap) co_return copy;
        // Deleted first, or the rejected copy would stay in the cache folder while the smaller one
        // is made.
        fs::remove(copy, ec);
        const auto next = UploadProfiles::lower(profile);
        if (!next)
            throw BackendError::http(
                413, "This recording is too long to upload (over 500 MB even at 720p). Trim it and try again.");
        Log::info(std::string(UploadProfiles::label(profile)) + " copy is over the 500 MB limit; trying " +
                  std::string(UploadProfiles::label(*next)));
        profile = *next;
    }
}

}  // namespace kivo::UploadCopy
