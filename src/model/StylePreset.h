#pragma once

#include <string>

#include "model/CameraStyle.h"
#include "model/CanvasStyle.h"
#include "model/CursorStyle.h"
#include "platform/Json.h"

namespace kivo {

struct EditProject;
struct EventLog;

// A named look: canvas, pointer style, part of the camera style and the
// automatic-zoom settings.
struct StylePreset {
    std::string id;
    std::string name;
    CanvasStyle canvas;
    CursorStyle cursor;
    CameraStyle::Layout cameraLayout = CameraStyle::Layout::pip;
    double cameraSize = 0.28;
    CameraStyle::ZoomBehavior cameraZoomBehavior = CameraStyle::ZoomBehavior::shrink;
    bool autoZoom = true;
    double autoZoomScale = 2.0;
    bool builtIn = false;

    bool operator==(const StylePreset&) const = default;

    // Sets the project's look; regenerates its automatic zooms from the log
    // when the preset changes autoZoom or the project has automatic zooms.
    void apply(EditProject& project, const EventLog* log) const;

    // All ten keys are required; throws JsonError.
    static StylePreset fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

}  // namespace kivo
