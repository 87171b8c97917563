#pragma once

#include <string>

#include "platform/Json.h"

namespace kivo {

// Voice clean-up settings of an edit.
struct VoiceStyle {
    bool enhance = false;
    bool isolate = false;
    double isolateAmount = 1.0;  // 0…1, clamped where it is applied

    bool operator==(const VoiceStyle&) const = default;

    // Names the processed voice files: "v1-e<0|1>-i<percent or 0>".
    std::string key() const;

    static VoiceStyle fromJson(const Json::Value& v);  // missing keys default
    Json::Value toJson() const;
};

}  // namespace kivo
