#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Composition.h"
#include "platform/media/VideoComposition.h"

namespace kivo {

class RenderSettings;

// One built edit, ready to play or render: the cut and re-timed tracks, the
// picture drawn by the editor's compositor, and the volumes of every audio
// track. A value; the compositor inside is shared by its copies.
struct EditorComposition {
    Composition composition;
    VideoComposition videoComposition;
    AudioMix audioMix;

    // Cuts and re-times the recording's screen, its camera sidecar
    // (camera.mov in the project folder, when usable) and its audio tracks
    // (the cleaned-up voice in place of the microphone when there is one)
    // segment by segment, lays the music with its envelope, and attaches the
    // editor's compositor drawing from `settings` at the canvas size and fps.
    // Reads media facts only. Throws MediaError for an unreadable recording,
    // RecorderError::writerFailed ("the recording has no video", "couldn't
    // build the edit"). Runs on a worker; resumes on the caller's thread.
    static QCoro::Task<EditorComposition> make(std::filesystem::path recording, EditProject project,
                                               std::optional<EventLog> log, std::shared_ptr<RenderSettings> settings,
                                               int fps);
    // The same, blocking; for workers and queues only. log may be null.
    static EditorComposition makeBlocking(const std::filesystem::path& recording, const EditProject& project,
                                          const EventLog* log, std::shared_ptr<RenderSettings> settings, int fps);
};

}  // namespace kivo
