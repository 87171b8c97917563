#pragma once

#include <string>

#include "model/ModelJson.h"

namespace kivo {

// Where and how the camera is shown in the output.
struct CameraStyle {
    enum class Layout { hidden, pip, side, full };
    enum class ZoomBehavior { none, shrink, fade };
    static constexpr ModelJson::EnumNames<Layout, 4> layouts{{"hidden", "pip", "side", "full"}};
    static constexpr ModelJson::EnumNames<ZoomBehavior, 3> zoomBehaviors{{"none", "shrink", "fade"}};

    Layout layout = Layout::pip;
    double x = 0.12;     // bubble centre, fraction of the screen area's width
    double y = 0.82;     // bubble centre, fraction of its height, from the top
    double size = 0.28;  // bubble height, fraction of the screen area's height
    // A bubble shape's raw text, or "cutout" for a camera recorded without
    // its background; taken as it is.
    std::string shape = "circle";
    // "#RRGGBB"; any text that is no colour means no outline.
    std::string outline = "#FACC15";
    ZoomBehavior zoomBehavior = ZoomBehavior::shrink;
    double sideRatio = 0.36;  // share of the canvas width in the side layout

    bool operator==(const CameraStyle&) const = default;

    // Missing keys take their defaults; wrong types throw JsonError.
    static CameraStyle fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

// A stretch of recording time with its own camera layout, [start, end).
struct CameraSegment {
    std::string id;  // upper-case UUID text
    double start = 0;
    double end = 0;
    CameraStyle::Layout layout = CameraStyle::Layout::pip;

    bool operator==(const CameraSegment&) const = default;

    // All four keys are required; throws JsonError.
    static CameraSegment fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

}  // namespace kivo
