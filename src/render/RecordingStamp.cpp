/*
 * Tells whether a recording is still the file a stamp was taken from. A stamp goes out through
 * toJson, comes back through fromJson, and matches compares it with a fresh one from the file
 * system.
 */
#include "render/RecordingStamp.h"

#include <nlohmann/json.hpp>
#include <system_error>

namespace kivo {

namespace fs = std::filesystem;

std::optional<RecordingStamp> RecordingStamp::of(const fs::path& recording) {
    std::error_code error;
    auto size = fs::file_size(recording, error);
    if (error) return std::nullopt;
    auto time = fs::last_write_time(recording, error);
    if (error) return std::nullopt;
    return RecordingStamp{int64_t(size), int64_t(time.time_since_epoch().count()), 0};
}

// False as well when there is no stored stamp or the file can't be read. Duration isn't compared,
// since `of` leaves it 0.
bool RecordingStamp::matches(const std::optional<RecordingStamp>& stored, const fs::path& recording) {
    auto now = of(recording);
    return stored && now && stored->sameFile(*now);
}

Json::Value RecordingStamp::toJson() const {
    return {{"size", size}, {"modified", modified}, {"duration", duration}};
}

std::optional<RecordingStamp> RecordingStamp::fromJson(const Json::Value* v) {
    if (!v) return std::nullopt;
    try {
        Json::object(*v, "source");
        return RecordingStamp{Json::requireInt(*v, "size"), Json::requireInt(*v, "modified"),
                              Json::numberOr(*v, "duration", 0)};
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace kivo
