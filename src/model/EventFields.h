/*
 * Moves an event's kind and optional fields between a struct and a JSON object, for any type E
 * with the same member names. Neither template touches the time, so the caller reads or writes
 * that itself. An empty optional leaves no key behind, and a missing key reads back as an empty
 * optional.
 */
#pragma once

// Shared JSON form of the optional fields that a logged event (file time)
// and a raw event (host time) both carry.

#include <cmath>

#include "model/EventLog.h"

namespace kivo::EventFields {

template <class E>
void write(const E& e, Json::Value& json) {
    json["type"] = std::string(toString(e.type));
    auto number = [&](const char* key, const std::optional<double>& v) {
        if (v) json[key] = JsonNumber::of(*v);
    };
    auto text = [&](const char* key, const std::optional<std::string>& v) {
        if (v) json[key] = *v;
    };
    number("x", e.x);
    number("y", e.y);
    text("button", e.button);
    number("dx", e.dx);
    number("dy", e.dy);
    text("keys", e.keys);
    text("cursor", e.cursor);
    number("w", e.w);
    number("h", e.h);
}

template <class E>
void read(const Json::Value& json, E& e) {
    auto type = Json::requireString(json, "type");
    auto kind = eventKindFromString(type);
    // The kind is resolved before e is changed, so an unknown text throws and leaves e as it was.
    if (!kind) throw JsonError("unknown event type \"" + type + "\"");
    e.type = *kind;
    e.x = Json::optionalNumber(json, "x");
    e.y = Json::optionalNumber(json, "y");
    e.button = Json::optionalString(json, "button");
    e.dx = Json::optionalNumber(json, "dx");
    e.dy = Json::optionalNumber(json, "dy");
    e.keys = Json::optionalString(json, "keys");
    e.cursor = Json::optionalString(json, "cursor");
    e.w = Json::optionalNumber(json, "w");
    e.h = Json::optionalNumber(json, "h");
}

}  // namespace kivo::EventFields
