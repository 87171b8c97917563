#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "model/EventLog.h"
#include "model/RawEvent.h"
#include "model/RecordingTiming.h"

namespace kivo {

// The files a running take keeps in its project folder so that a crash
// loses nothing: events.partial.jsonl, rects.partial.json and
// timing.partial.json. Synchronous file work on the caller's thread.
namespace PartialFiles {

// Writes timing.partial.json atomically; a failure is logged, not thrown.
void saveTiming(const RecordingTiming& timing, const std::filesystem::path& folder);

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

}  // namespace PartialFiles
}  // namespace kivo
