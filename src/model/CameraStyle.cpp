/*
 * Reads and writes the camera's style and its timed layout segments as JSON objects. The style is
 * lenient and fills gaps from a default-built CameraStyle, while a segment must be complete. Both
 * store the layout as text through the one table CameraStyle::layouts, and each toJson writes the
 * keys its fromJson reads, so a renamed key has to change in both.
 */
#include "model/CameraStyle.h"

#include <nlohmann/json.hpp>

namespace kivo {

CameraStyle CameraStyle::fromJson(const Json::Value& v) {
    Json::object(v, "camera");
    CameraStyle d;
    CameraStyle c;
    // An absent layout comes back as an empty optional, which value_or turns into the default,
    // pip.
    c.layout = ModelJson::optionalEnum(v, "layout", layouts).value_or(d.layout);
    c.x = Json::numberOr(v, "x", d.x);
    c.y = Json::numberOr(v, "y", d.y);
    c.size = Json::numberOr(v, "size", d.size);
    c.shape = Json::stringOr(v, "shape", d.shape);
    c.outline = Json::stringOr(v, "outline", d.outline);
    c.zoomBehavior = ModelJson::optionalEnum(v, "zoomBehavior", zoomBehaviors).value_or(d.zoomBehavior);
    c.sideRatio = Json::numberOr(v, "sideRatio", d.sideRatio);
    return c;
}

Json::Value CameraStyle::toJson() const {
    Json::Value v = Json::Value::object();
    v["layout"] = layouts.raw(layout);
    v["x"] = x;
    v["y"] = y;
    v["size"] = size;
    v["shape"] = shape;
    v["outline"] = outline;
    v["zoomBehavior"] = zoomBehaviors.raw(zoomBehavior);
    v["sideRatio"] = sideRatio;
    return v;
}

CameraSegment CameraSegment::fromJson(const Json::Value& v) {
    Json::object(v, "camera segment");
    CameraSegment s;
    s.id = ModelJson::requireUuid(v, "id");
    s.start = Json::requireNumber(v, "start");
    s.end = Json::requireNumber(v, "end");
    s.layout = ModelJson::requireEnum(v, "layout", CameraStyle::layouts);
    return s;
}

Json::Value CameraSegment::toJson() const {
    Json::Value v = Json::Value::object();
    v["id"] = id;
    v["start"] = start;
    v["end"] = end;
    v["layout"] = CameraStyle::layouts.raw(layout);
    return v;
}

}  // namespace kivo
