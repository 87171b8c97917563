#pragma once

#include <optional>
#include <string>

#include "model/ModelJson.h"

namespace kivo {

// Output frame shape, padding, corners, shadow and backdrop of an edit.
struct CanvasStyle {
    enum class Aspect { original, youtube, vertical, square, portrait, classic };
    enum class BackdropKind { wallpaper, gradient, solid, image, none };
    static constexpr ModelJson::EnumNames<Aspect, 6> aspects{
        {"original", "youtube", "vertical", "square", "portrait", "classic"}};
    static constexpr ModelJson::EnumNames<BackdropKind, 5> backdropKinds{
        {"wallpaper", "gradient", "solid", "image", "none"}};

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    Aspect aspect = Aspect::youtube;
    double padding = 0.08;        // fraction of the canvas's shorter side
    double cornerRadius = 0.025;  // fraction of the frame's shorter side
    double shadow = 0.5;
    BackdropKind backdrop = BackdropKind::wallpaper;
    std::string wallpaper = "kivo-blue";
    std::string gradientFrom = "#1D4ED8";
    std::string gradientTo = "#0B1F4D";
    double gradientAngle = 135;  // degrees
    std::string solid = "#0B1F4D";
    std::optional<std::string> imagePath;
    double backdropBlur = 0;  // hundredths of the canvas's shorter side

    bool operator==(const CanvasStyle&) const = default;

    // Width ÷ height of the aspect; for `original` the source's shape. A ratio
    // that is zero or not finite (a source of width 0) counts as square.
    static double ratio(Aspect aspect, double sourceWidth, double sourceHeight);

    // Whole even pixel sizes, each at least 2: the short side is the height of
    // a landscape canvas and the width of a portrait one.
    Size size(double shortSide, double sourceWidth, double sourceHeight) const;

    // Every key but "imagePath" is required; throws JsonError.
    static CanvasStyle fromJson(const Json::Value& v);
    Json::Value toJson() const;
};

}  // namespace kivo
