/*
 * Converts raw input events and captured rectangles to and from JSON. An event handles its host
 * time here and leaves its other fields to EventFields, while a rectangle names its five numbers
 * itself. Encoding gives compact text; decoding requires the host time and throws if it is
 * missing.
 */
#include "model/RawEvent.h"

#include <nlohmann/json.hpp>

#include "model/EventFields.h"

namespace kivo {

Json::Value RawEvent::toJson() const {
    Json::Value json = Json::Value::object();
    json["host"] = host;
    EventFields::write(*this, json);
    return json;
}

RawEvent RawEvent::fromJson(const Json::Value& json) {
    Json::object(json, "raw event");
    RawEvent e;
    e.host = Json::requireNumber(json, "host");
    // Fills the remaining fields of an event that already has its host time.
    EventFields::read(json, e);
    return e;
}

std::string RawEvent::encoded() const {
    return Json::compact(toJson());
}

Json::Value RawRect::toJson() const {
    return {{"host", host},
            {"x", JsonNumber::of(x)},
            {"y", JsonNumber::of(y)},
            {"width", JsonNumber::of(width)},
            {"height", JsonNumber::of(height)}};
}

RawRect RawRect::fromJson(const Json::Value& json) {
    Json::object(json, "raw rectangle");
    return {Json::requireNumber(json, "host"), Json::requireNumber(json, "x"), Json::requireNumber(json, "y"),
            Json::requireNumber(json, "width"), Json::requireNumber(json, "height")};
}

std::string RawRect::encodeList(const std::vector<RawRect>& rects) {
    Json::Value list = Json::Value::array();
    for (const auto& r : rects) list.push_back(r.toJson());
    return Json::compact(list);
}

std::vector<RawRect> RawRect::decodeList(std::string_view text) {
    auto json = Json::parse(text);
    std::vector<RawRect> rects;
    // One bad rectangle fails the whole list, because fromJson() throws before rects is returned.
    for (const auto& r : Json::array(json, "rectangles")) rects.push_back(fromJson(r));
    return rects;
}

}  // namespace kivo
