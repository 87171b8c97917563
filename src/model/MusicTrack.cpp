/*
 * Computes the volume curve of the background music, copies a chosen audio file into the project
 * folder, and converts the track to and from JSON. Importing stores only a bare file name, which
 * location later joins to the folder again after checking it.
 */
#include "model/MusicTrack.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/ProjectFiles.h"
#include "platform/Uuid.h"

namespace kivo {

// Samples the volume at the points where a fade or dip begins or ends. For 20 s at the default
// settings with speech from 5 to 8, the times are 0, 1.5, 4.7, 5, 8, 8.6, 17 and 20; the volume is
// 0 at both ends, 0.075 during speech and 0.25 at the others.
std::vector<MusicTrack::Keyframe> MusicTrack::envelope(double duration, const std::vector<TimeSpan>& speech) const {
    const double d = duration;
    std::vector<double> times{0, d, std::min(d, fadeIn), std::max(d - fadeOut, 0.0)};
    if (duck)
        for (const auto& r : speech) times.insert(times.end(), {r.start - 0.3, r.start, r.end, r.end + 0.6});
    // Must precede the sort: the negated test also removes NaN, which std::sort can't order. A
    // negative duration leaves no keyframes.
    std::erase_if(times, [d](double t) { return !(t >= 0 && t <= d); });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    std::vector<Keyframe> out;
    out.reserve(times.size());
    for (double t : times) {
        double v = volume;
        if (fadeIn > 0 && t < fadeIn) v = std::max(t / fadeIn, 0.0) * volume;
        if (fadeOut > 0 && t > d - fadeOut) v *= std::max((d - t) / fadeOut, 0.0);
        if (duck) {
            double m = 1;
            for (const auto& r : speech) {
                double e;
                if (r.start <= t && t <= r.end)
                    e = 1;
                else if (r.start - 0.3 < t && t < r.start)
                    e = 1 - (r.start - t) / 0.3;
                else if (r.end < t && t < r.end + 0.6)
                    e = 1 - (t - r.end) / 0.6;
                else
                    continue;
                // The deepest dip wins, so overlapping speech ranges don't add up. Halfway along a
                // ramp e is 0.5, and a duckLevel of 0.3 gives 1 − 0.7 × 0.5 = 0.65.
                m = std::min(m, 1 - (1 - duckLevel) * e);
            }
            v *= m;
        }
        out.push_back({t, v});
    }
    return out;
}

MusicTrack MusicTrack::importing(const std::filesystem::path& source, const std::filesystem::path& recording) {
    auto folder = ProjectFiles::ensureFolder(recording);
    std::string ext = source.extension().string();
    // "song." has the extension "." alone: that is no extension either.
    ext = ext.size() <= 1 ? "m4a" : ext.substr(1);
    std::string name = "music-" + Uuid::make().substr(0, 8) + "." + ext;
    // Without copy options an existing target is an error, so a name collision throws instead of
    // overwriting another track.
    std::filesystem::copy_file(source, folder / name);
    MusicTrack track;
    track.file = name;
    track.name = source.stem().string();
    return track;
}

bool MusicTrack::isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<std::filesystem::path> MusicTrack::location(const std::filesystem::path& projectFolder) const {
    // Joining an absolute path would replace the folder altogether, and ".." would climb out of
    // it.
    if (!isPlainFileName(file)) return std::nullopt;
    return projectFolder / file;
}

MusicTrack MusicTrack::fromJson(const Json::Value& v) {
    Json::object(v, "music");
    MusicTrack m;
    m.file = Json::requireString(v, "file");
    // Needs file to be read already, since it stands in for a missing name.
    m.name = Json::stringOr(v, "name", m.file);
    m.volume = Json::numberOr(v, "volume", m.volume);
    m.duck = Json::boolOr(v, "duck", m.duck);
    m.duckLevel = Json::numberOr(v, "duckLevel", m.duckLevel);
    m.fadeIn = Json::numberOr(v, "fadeIn", m.fadeIn);
    m.fadeOut = Json::numberOr(v, "fadeOut", m.fadeOut);
    m.loop = Json::boolOr(v, "loop", m.loop);
    return m;
}

Json::Value MusicTrack::toJson() const {
    Json::Value v = Json::Value::object();
    v["file"] = file;
    v["name"] = name;
    v["volume"] = volume;
    v["duck"] = duck;
    v["duckLevel"] = duckLevel;
    v["fadeIn"] = fadeIn;
    v["fadeOut"] = fadeOut;
    v["loop"] = loop;
    return v;
}

}  // namespace kivo
