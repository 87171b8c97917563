/*
 * Maps host-clock times to movie times by taking off the start and the finished pauses, and
 * carries that state through JSON. Pausing sets pausedAt, and resuming turns it into a gap.
 */
#include "model/RecordingTiming.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::optional<double> RecordingTiming::fileTime(double host) const {
    if (!start || host < *start) return std::nullopt;
    if (pausedAt && host >= *pausedAt) return std::nullopt;
    double removed = 0;
    for (const auto& gap : gaps) {
        if (gap.size() != 2) continue;
        double b = gap[0], c = gap[1];
        // With start 100 and a gap from 110 to 115, host 120 gives 120 - 100 - 5 = 15, and host
        // 112 gives nothing.
        if (host >= c) {
            if (b >= *start) removed += c - b;
        } else if (host >= b) {
            return std::nullopt;
        }
    }
    return host - *start - removed;
}

void RecordingTiming::resume(double host) {
    if (!pausedAt) return;
    gaps.push_back({*pausedAt, host});
    pausedAt.reset();
}

Json::Value RecordingTiming::toJson() const {
    Json::Value json = Json::Value::object();
    // An unset start or pausedAt is left out, so a missing key and not a zero means none.
    if (start) json["start"] = *start;
    Json::Value list = Json::Value::array();
    for (const auto& gap : gaps) list.push_back(gap);
    json["gaps"] = std::move(list);
    if (pausedAt) json["pausedAt"] = *pausedAt;
    return json;
}

RecordingTiming RecordingTiming::fromJson(const Json::Value& json) {
    Json::object(json, "timing");
    RecordingTiming timing;
    timing.start = Json::optionalNumber(json, "start");
    timing.pausedAt = Json::optionalNumber(json, "pausedAt");
    for (const auto& entry : Json::requireArray(json, "gaps")) {
        std::vector<double> gap;
        for (const auto& number : Json::array(entry, "gaps entry")) gap.push_back(Json::toNumber(number, "gap time"));
        // The entry's length is not checked here; fileTime() skips one that isn't a pair.
        timing.gaps.push_back(std::move(gap));
    }
    return timing;
}

RecordingTiming RecordingTiming::decode(std::string_view text) {
    return fromJson(Json::parse(text));
}

}  // namespace kivo
