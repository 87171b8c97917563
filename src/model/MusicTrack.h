#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/TimeSpan.h"
#include "platform/Json.h"

namespace kivo {

// The background music of an edit. The file lies in the recording's project
// folder; `file` is its bare name there.
struct MusicTrack {
    struct Keyframe {
        double t = 0;  // seconds of the finished video
        double volume = 0;
        bool operator==(const Keyframe&) const = default;
    };

    std::string file;
    std::string name;
    double volume = 0.25;
    bool duck = true;
    double duckLevel = 0.3;
    double fadeIn = 1.5;
    double fadeOut = 3.0;
    bool loop = true;

    bool operator==(const MusicTrack&) const = default;

    // Volume keyframes over a video of `duration` seconds with fades and, when
    // ducking, dips under the speech ranges (output time). Sorted, unique t.
    std::vector<Keyframe> envelope(double duration, const std::vector<TimeSpan>& speech) const;

    // Copies the chosen audio file into the recording's project folder as
    // "music-XXXXXXXX.<ext>". Throws std::filesystem::filesystem_error.
    static MusicTrack importing(const std::filesystem::path& source, const std::filesystem::path& recording);

    // A bare file name: not empty, no folder separator, not "." or "..".
    static bool isPlainFileName(const std::string& name);
    // The music file inside the project folder; nothing when `file` is not a
    // plain name (a damaged or hostile project.json must not reach outside).
    std::optional<std::filesystem::path> location(const std::filesystem::path& projectFolder) const;

    // "file" is required; other keys default. Throws JsonError.
    static MusicTrack fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

}  // namespace kivo
