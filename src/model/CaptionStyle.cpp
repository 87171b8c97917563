/*
 * Converts the caption settings to and from JSON. Reading takes each absent key from a
 * default-built CaptionStyle, so the defaults live only in the struct's member initialisers, and
 * writing stores the full set of keys, with look and position as names from their tables.
 */
#include "model/CaptionStyle.h"

#include <nlohmann/json.hpp>

namespace kivo {

CaptionStyle CaptionStyle::fromJson(const Json::Value& v) {
    Json::object(v, "captions");
    CaptionStyle d;
    CaptionStyle c;
    c.show = Json::boolOr(v, "show", d.show);
    c.look = ModelJson::optionalEnum(v, "look", looks).value_or(d.look);
    c.position = ModelJson::optionalEnum(v, "position", positions).value_or(d.position);
    c.size = Json::numberOr(v, "size", d.size);
    c.highlight = Json::stringOr(v, "highlight", d.highlight);
    c.uppercase = Json::boolOr(v, "uppercase", d.uppercase);
    return c;
}

Json::Value CaptionStyle::toJson() const {
    Json::Value v = Json::Value::object();
    v["show"] = show;
    v["look"] = looks.raw(look);
    v["position"] = positions.raw(position);
    v["size"] = size;
    v["highlight"] = highlight;
    v["uppercase"] = uppercase;
    return v;
}

}  // namespace kivo
