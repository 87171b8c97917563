/*
 * Turns voice settings into a short key for naming processed files, and reads and writes them as
 * JSON.
 */
#include "model/VoiceStyle.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

std::string VoiceStyle::key() const {
    std::string k = "v1-e";
    k += enhance ? "1" : "0";
    k += "-i";
    // The amount is left out when isolation is off, so changing it then keeps the same key.
    if (!isolate) return k + "0";
    // 0.756 becomes 76; amounts rounding to the same percent share a key.
    double percent = std::round(isolateAmount * 100);
    // Keep the key a plain number for amounts that are not finite or huge.
    if (std::isnan(percent)) percent = 0;
    // Must precede the cast, which is undefined for values outside long long's range.
    percent = std::clamp(percent, -1.0e15, 1.0e15);
    return k + std::to_string(static_cast<long long>(percent));
}

VoiceStyle VoiceStyle::fromJson(const Json::Value& v) {
    Json::object(v, "voice");
    VoiceStyle d;
    return {Json::boolOr(v, "enhance", d.enhance), Json::boolOr(v, "isolate", d.isolate),
            Json::numberOr(v, "isolateAmount", d.isolateAmount)};
}

Json::Value VoiceStyle::toJson() const {
    Json::Value v = Json::Value::object();
    v["enhance"] = enhance;
    v["isolate"] = isolate;
    v["isolateAmount"] = isolateAmount;
    return v;
}

}  // namespace kivo
