#pragma once

#include <QSizeF>

#include <filesystem>
#include <string>
#include <vector>

#include "model/EventLog.h"
#include "model/RawEvent.h"
#include "model/RecordingTiming.h"

namespace kivo {

// Turns what the live recorder collected in host time into the event log of
// the finished movie, and rebuilds it from the partial files after a crash.
namespace EventLogBuilder {

// Pure. Events and rectangles move onto the movie's time axis; those with no
// place in it are dropped (events more than 50 ms past `duration` too).
// What was in force when the movie resumes is kept: the last pointer shape,
// bubble frame and pointer position from before the first frame are carried
// to 0, and those from inside a pause, like a capture-rectangle change made
// during a pause, to the time where that pause ends. The result says
// cursorInVideo true and has no cursors or bubble; the callers that save it
// set those.
EventLog makeLog(const std::vector<RawEvent>& events, const std::vector<RawRect>& rects, const RecordingTiming& timing,
                 double duration, QSizeF videoSize, const std::vector<std::string>& audioTracks);

// Rebuilds events.json of an interrupted take from its partial files, with
// the facts of the movie finished from its work file. Without event lines the
// log has no events; without readable timing, or when events.json cannot be
// saved, nothing is removed (and the reason logged). True when events.json
// was written. Synchronous file work on the caller's thread.
bool recover(const std::filesystem::path& folder, double duration, QSizeF videoSize,
             const std::vector<std::string>& audioTracks);

}  // namespace EventLogBuilder
}  // namespace kivo
