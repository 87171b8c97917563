#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/Json.h"

namespace kivo {

// The recording file as it was when a cache of derived audio was made. A
// re-recorded take of the same name or a replaced file differs in size or
// modification time, and its caches are made again.
struct RecordingStamp {
    int64_t size = -1;
    int64_t modified = 0;  // file clock ticks
    double duration = 0;   // seconds of the microphone track; informative

    bool sameFile(const RecordingStamp& other) const { return size == other.size && modified == other.modified; }

    // The file as it is now; nothing when it can't be read.
    static std::optional<RecordingStamp> of(const std::filesystem::path& recording);
    // Whether `stored` is the stamp of the recording as it is now.
    static bool matches(const std::optional<RecordingStamp>& stored, const std::filesystem::path& recording);

    Json::Value toJson() const;
    // Nothing for a missing or malformed value.
    static std::optional<RecordingStamp> fromJson(const Json::Value* value);
};

}  // namespace kivo
