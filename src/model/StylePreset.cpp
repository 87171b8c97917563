/*
 * Copies a named look onto a project and converts presets to and from JSON. toJson writes the same
 * keys that fromJson insists on, so a key added to one must be added to the other. Applying a
 * preset sets the plain style fields first and rebuilds zooms last, so the rebuild sees the
 * project with its new settings.
 */
#include "model/StylePreset.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/EditProject.h"

namespace kivo {

void StylePreset::apply(EditProject& project, const EventLog* log) const {
    project.canvas = canvas;
    project.cursor = cursor;
    // The camera is not replaced as a whole, so its other settings survive a change of preset.
    project.camera.layout = cameraLayout;
    project.camera.size = cameraSize;
    project.camera.zoomBehavior = cameraZoomBehavior;
    project.autoZoomScale = autoZoomScale;
    bool hasAuto =
        std::any_of(project.zooms.begin(), project.zooms.end(), [](const EditProject::Zoom& z) { return z.isAuto; });
    // A project with autoZoom on but no automatic zooms gains none from a preset that also has it
    // on. If one exists, the rebuild runs even with the flag unchanged.
    if (autoZoom == project.autoZoom && !hasAuto) return;
    project.autoZoom = autoZoom;
    project.regenerateAutoZooms(log);
}

StylePreset StylePreset::fromJson(const Json::Value& v) {
    Json::object(v, "preset");
    StylePreset p;
    p.id = Json::requireString(v, "id");
    p.name = Json::requireString(v, "name");
    p.canvas = CanvasStyle::fromJson(Json::requireObject(v, "canvas"));
    p.cursor = CursorStyle::fromJson(Json::requireObject(v, "cursor"));
    p.cameraLayout = ModelJson::requireEnum(v, "cameraLayout", CameraStyle::layouts);
    p.cameraSize = Json::requireNumber(v, "cameraSize");
    p.cameraZoomBehavior = ModelJson::requireEnum(v, "cameraZoomBehavior", CameraStyle::zoomBehaviors);
    p.autoZoom = Json::requireBool(v, "autoZoom");
    p.autoZoomScale = Json::requireNumber(v, "autoZoomScale");
    p.builtIn = Json::requireBool(v, "builtIn");
    return p;
}

Json::Value StylePreset::toJson() const {
    Json::Value v = Json::Value::object();
    v["id"] = id;
    v["name"] = name;
    v["canvas"] = canvas.toJson();
    v["cursor"] = cursor.toJson();
    v["cameraLayout"] = CameraStyle::layouts.raw(cameraLayout);
    v["cameraSize"] = cameraSize;
    v["cameraZoomBehavior"] = CameraStyle::zoomBehaviors.raw(cameraZoomBehavior);
    v["autoZoom"] = autoZoom;
    v["autoZoomScale"] = autoZoomScale;
    v["builtIn"] = builtIn;
    return v;
}

}  // namespace kivo
