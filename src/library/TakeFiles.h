#pragma once

#include <QSizeF>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/EventLog.h"
#include "model/RawEvent.h"
#include "model/RecordingTiming.h"

namespace kivo {

// A take's project folder files for the take, its tear-down and the
// recovery: the timing (written here), the finished event log, and the
// readers and removal of the partial files. While a take runs, the folder
// holds events.partial.jsonl and rects.partial.json (appended by the capture's
// EventRecorder as events arrive) and timing.partial.json, so that a crash
// loses nothing. Synchronous file work on the caller's thread
// unless said otherwise.
namespace TakeFiles {

// Writes timing.partial.json atomically, with the take's audio track names
// under the extra key "audioTracks" (readers of the timing ignore it), so
// that a recovered take keeps them. A failure is logged, not thrown.
void saveTiming(const RecordingTiming& timing, const std::vector<std::string>& audioTracks,
                const std::filesystem::path& folder);
// The names saved with the timing; nothing when the file or the key is
// missing or damaged.
std::optional<std::vector<std::string>> savedAudioTracks(const std::filesystem::path& folder);

// Deletes the three partial files; each failure is ignored. bubble.json,
// cursors/ and camera.mov stay.
void removePartials(const std::filesystem::path& folder);

// Saves the finished log as events.json and only then removes the partial
// files, so a failed save leaves everything needed to try again. True when
// events.json was written.
bool writeEventLog(const EventLog& log, const std::filesystem::path& folder);

// Readers for recovery. Nothing when the file is missing or does not decode.
std::optional<RecordingTiming> readTiming(const std::filesystem::path& folder);
// Every line that decodes, in order; a line cut short by a crash is skipped.
std::optional<std::vector<RawEvent>> readEvents(const std::filesystem::path& folder);
std::optional<std::vector<RawRect>> readRects(const std::filesystem::path& folder);
std::optional<std::vector<EventLog::CursorShape>> readCursors(const std::filesystem::path& folder);
std::optional<EventLog::BubbleInfo> readBubble(const std::filesystem::path& folder);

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
