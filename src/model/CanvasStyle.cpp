/*
 * Works out the pixel size of the output canvas and converts its style to and from JSON. size
 * takes the width-to-height ratio from ratio, which hands back a finite positive number, and can
 * therefore divide by it. Reading insists on the full set of keys except the image path, so there
 * are no fallbacks here.
 */
#include "model/CanvasStyle.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

double CanvasStyle::ratio(Aspect aspect, double sourceWidth, double sourceHeight) {
    double r = 1;
    switch (aspect) {
        case Aspect::original:
            // A source height below 1 counts as 1, which avoids a division by zero.
            r = sourceWidth / std::max(sourceHeight, 1.0);
            break;
        case Aspect::youtube:
            r = 16.0 / 9.0;
            break;
        case Aspect::vertical:
            r = 9.0 / 16.0;
            break;
        case Aspect::square:
            r = 1;
            break;
        case Aspect::portrait:
            r = 0.8;
            break;
        case Aspect::classic:
            r = 4.0 / 3.0;
            break;
    }
    // A source of width 0 (or a broken size) would leave no finite height.
    if (!std::isfinite(r) || r <= 0) return 1;
    return r;
}

CanvasStyle::Size CanvasStyle::size(double shortSide, double sourceWidth, double sourceHeight) const {
    double r = ratio(aspect, sourceWidth, sourceHeight);
    double w, h;
    if (r >= 1) {
        // Halving, rounding and doubling gives even numbers. A short side of 1080 at 16:9 becomes
        // 2 * 960 by 2 * 540, or 1920 by 1080; at 0.8 the other branch gives 1080 by 2 * 675 =
        // 1350.
        w = 2 * std::round(r * shortSide / 2);
        h = 2 * std::round(shortSide / 2);
    } else {
        w = 2 * std::round(shortSide / 2);
        h = 2 * std::round(shortSide / r / 2);
    }
    // The checks must come before the cast, since converting a double that is not finite or does
    // not fit an int is undefined. The cap of 1.0e9 is even and fits.
    auto side = [](double v) {
        if (!std::isfinite(v) || v < 2) return 2;
        return static_cast<int>(std::min(v, 1.0e9));
    };
    return {side(w), side(h)};
}

CanvasStyle CanvasStyle::fromJson(const Json::Value& v) {
    Json::object(v, "canvas");
    CanvasStyle c;
    c.aspect = ModelJson::requireEnum(v, "aspect", aspects);
    c.padding = Json::requireNumber(v, "padding");
    c.cornerRadius = Json::requireNumber(v, "cornerRadius");
    c.shadow = Json::requireNumber(v, "shadow");
    c.backdrop = ModelJson::requireEnum(v, "backdrop", backdropKinds);
    c.wallpaper = Json::requireString(v, "wallpaper");
    c.gradientFrom = Json::requireString(v, "gradientFrom");
    c.gradientTo = Json::requireString(v, "gradientTo");
    c.gradientAngle = Json::requireNumber(v, "gradientAngle");
    c.solid = Json::requireString(v, "solid");
    c.imagePath = Json::optionalString(v, "imagePath");
    c.backdropBlur = Json::requireNumber(v, "backdropBlur");
    return c;
}

Json::Value CanvasStyle::toJson() const {
    Json::Value v = Json::Value::object();
    v["aspect"] = aspects.raw(aspect);
    v["padding"] = padding;
    v["cornerRadius"] = cornerRadius;
    v["shadow"] = shadow;
    v["backdrop"] = backdropKinds.raw(backdrop);
    v["wallpaper"] = wallpaper;
    v["gradientFrom"] = gradientFrom;
    v["gradientTo"] = gradientTo;
    v["gradientAngle"] = gradientAngle;
    v["solid"] = solid;
    // The key is left out when there is no path, which optionalString reads back as no value.
    if (imagePath) v["imagePath"] = *imagePath;
    v["backdropBlur"] = backdropBlur;
    return v;
}

}  // namespace kivo
