/*
 * Converts the pointer settings to and from JSON, with the click effect stored by name. Reading
 * falls back key by key on base(), and writing puts out every field, so a saved style no longer
 * depends on the defaults.
 */
#include "model/CursorStyle.h"

#include <nlohmann/json.hpp>

namespace kivo {

CursorStyle CursorStyle::fromJson(const Json::Value& v) {
    Json::object(v, "cursor");
    // The fallbacks come from base() rather than from c, so a change to base() also reaches
    // projects that lack a key.
    CursorStyle d = base();
    CursorStyle c;
    c.show = Json::boolOr(v, "show", d.show);
    c.size = Json::numberOr(v, "size", d.size);
    c.smoothing = Json::numberOr(v, "smoothing", d.smoothing);
    c.hideWhenIdle = Json::boolOr(v, "hideWhenIdle", d.hideWhenIdle);
    c.idleSeconds = Json::numberOr(v, "idleSeconds", d.idleSeconds);
    c.clickEffect = ModelJson::optionalEnum(v, "clickEffect", clickEffects).value_or(d.clickEffect);
    c.clickColor = Json::stringOr(v, "clickColor", d.clickColor);
    c.motionBlur = Json::numberOr(v, "motionBlur", d.motionBlur);
    return c;
}

Json::Value CursorStyle::toJson() const {
    Json::Value v = Json::Value::object();
    v["show"] = show;
    v["size"] = size;
    v["smoothing"] = smoothing;
    v["hideWhenIdle"] = hideWhenIdle;
    v["idleSeconds"] = idleSeconds;
    v["clickEffect"] = clickEffects.raw(clickEffect);
    v["clickColor"] = clickColor;
    v["motionBlur"] = motionBlur;
    return v;
}

}  // namespace kivo
