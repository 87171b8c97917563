#pragma once

#include <QSizeF>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/RecordingTiming.h"

namespace kivo {

// File work shared by the take, its tear-down and the recovery.
namespace TakeFiles {

// timing.partial.json with the take's audio track names under the extra key
// "audioTracks" (readers of the timing ignore it), so that a recovered take
// keeps them. A failure is logged.
void saveTiming(const RecordingTiming& timing, const std::vector<std::string>& audioTracks,
                const std::filesystem::path& folder);
// The names saved with the timing; nothing when the file or the key is
// missing or damaged.
std::optional<std::vector<std::string>> savedAudioTracks(const std::filesystem::path& folder);

// A movie's duration (seconds), pixel size and number of audio tracks.
struct MovieFacts {
    double duration = 0;
    QSizeF size;
    int audioTracks = 0;
};
// Read off the main thread; throws MediaError.
QCoro::Task<MovieFacts> load(std::filesystem::path movie);

// Deletes the movie and its project folder; failures are ignored.
void removeRecording(const std::filesystem::path& movie);

}  // namespace TakeFiles
}  // namespace kivo
