#pragma once

#include <string>

#include "model/ModelJson.h"

namespace kivo {

// Whether and how captions are drawn.
struct CaptionStyle {
    enum class Look { bold, box, minimal };
    enum class Position { top, middle, bottom };
    static constexpr ModelJson::EnumNames<Look, 3> looks{{"bold", "box", "minimal"}};
    static constexpr ModelJson::EnumNames<Position, 3> positions{{"top", "middle", "bottom"}};

    bool show = false;
    Look look = Look::bold;
    Position position = Position::bottom;
    double size = 1.0;  // multiple of the normal caption size
    std::string highlight = "#FACC15";
    bool uppercase = false;

    bool operator==(const CaptionStyle&) const = default;

    // Missing keys take their defaults; wrong types throw JsonError.
    static CaptionStyle fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

}  // namespace kivo
