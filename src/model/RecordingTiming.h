#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace kivo {

// The take's clock mapping in host-clock seconds: when the first frame was
// written and which pauses were cut out. The content of timing.partial.json.
struct RecordingTiming {
    // Unshifted host time of the first video frame written; none until then.
    std::optional<double> start;
    // One [pause start, pause end] per finished pause, in order. Entries that
    // do not hold exactly two numbers are ignored by every reader.
    std::vector<std::vector<double>> gaps;
    // Host time of the pause in progress.
    std::optional<double> pausedAt;

    // Seconds in the finished movie for a host time; nothing before the first
    // frame, inside a pause or from the pause in progress on. A pause that
    // began before the first frame is not subtracted.
    std::optional<double> fileTime(double host) const;

    // Recorder steps (one host-clock reading per command).
    void pause(double host) { pausedAt = host; }
    void resume(double host);

    Json::Value toJson() const;
    static RecordingTiming fromJson(const Json::Value& json);  // throws JsonError
    static RecordingTiming decode(std::string_view text);      // throws JsonError

    friend bool operator==(const RecordingTiming&, const RecordingTiming&) = default;
};

}  // namespace kivo
