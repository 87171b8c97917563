#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/EventLog.h"
#include "model/TimeSpan.h"

namespace kivo {

// The stretches of a recording in which somebody speaks into the
// microphone, found from its levels and cached as speech.json in the
// project folder, with the recording it was made from (made again when that
// changed). Detections for one recording take turns; one that waited finds
// the cache written.
class SpeechDetection {
public:
    SpeechDetection() = delete;

    // Stretches of speech on the microphone track, in recording seconds;
    // never throws (an unreadable recording gives no regions). Runs on a
    // thread of its own ("kivo.speech") and resumes on the main thread.
    static QCoro::Task<std::vector<TimeSpan>> speechRegions(std::filesystem::path recording,
                                                            std::optional<EventLog> log);
    // The same, blocking: for workers and queues, never the main thread.
    static std::vector<TimeSpan> speechRegionsBlocking(const std::filesystem::path& recording, const EventLog* log);

    // Regions in seconds from the start of the measured audio, found in
    // levels of `window` seconds each.
    static std::vector<TimeSpan> detectSpeech(const std::vector<double>& levels, double window);
};

}  // namespace kivo
