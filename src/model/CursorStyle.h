#pragma once

#include <string>

#include "model/ModelJson.h"

namespace kivo {

// How the recorded pointer is redrawn and how clicks are marked.
struct CursorStyle {
    enum class ClickEffect { none, ring, dot };
    static constexpr ModelJson::EnumNames<ClickEffect, 3> clickEffects{{"none", "ring", "dot"}};

    bool show = true;
    double size = 1.6;  // multiple of the pointer image's natural size
    double smoothing = 0.5;
    bool hideWhenIdle = true;
    double idleSeconds = 2.0;
    ClickEffect clickEffect = ClickEffect::ring;
    std::string clickColor = "#FACC15";
    double motionBlur = 0.4;

    bool operator==(const CursorStyle&) const = default;

    // A new project's pointer style and the fallback of every missing key.
    static CursorStyle base() { return {}; }

    // Missing keys take their defaults; wrong types throw JsonError.
    static CursorStyle fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

}  // namespace kivo
