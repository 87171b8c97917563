#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/EventLog.h"

namespace kivo {

// One line of events.partial.jsonl: an input event as the live recorder saw
// it, stamped in host-clock seconds instead of file time.
struct RawEvent {
    double host = 0;
    EventLog::Event::Kind type = EventLog::Event::Kind::move;
    std::optional<double> x, y;
    std::optional<std::string> button;
    std::optional<double> dx, dy;
    std::optional<std::string> keys;
    std::optional<std::string> cursor;
    std::optional<double> w, h;

    Json::Value toJson() const;
    static RawEvent fromJson(const Json::Value& json);  // throws JsonError
    // One compact JSON object, no line feed.
    std::string encoded() const;

    friend bool operator==(const RawEvent&, const RawEvent&) = default;
};

// One element of rects.partial.json: the captured area from a host time on.
struct RawRect {
    double host = 0;
    double x = 0, y = 0, width = 0, height = 0;

    Json::Value toJson() const;
    static RawRect fromJson(const Json::Value& json);  // throws JsonError

    static std::string encodeList(const std::vector<RawRect>& rects);
    static std::vector<RawRect> decodeList(std::string_view text);  // throws JsonError

    friend bool operator==(const RawRect&, const RawRect&) = default;
};

}  // namespace kivo
