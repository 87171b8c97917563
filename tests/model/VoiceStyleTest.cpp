/*
 * Checks that voice settings read from JSON fall back to defaults for absent or null keys, ignore
 * unknown ones, reject wrong types and return unchanged from a round trip.
 */
#include "model/VoiceStyle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(VoiceStyle, JsonDefaultsAndWrongTypes) {
    EXPECT_EQ(VoiceStyle::fromJson(Json::parse("{}")), (VoiceStyle{false, false, 1.0}));
    EXPECT_EQ(VoiceStyle::fromJson(Json::parse(R"({"enhance": null, "isolate": true, "isolateAmount": 0.4, "x": 1})")),
              (VoiceStyle{false, true, 0.4}));
    // Numbers and booleans do not stand in for each other.
    for (const char* bad : {R"({"enhance": 1})", R"({"isolateAmount": true})", R"({"isolate": "yes"})", "[]"})
        EXPECT_THROW(VoiceStyle::fromJson(Json::parse(bad)), JsonError) << bad;
    const VoiceStyle style{true, true, 0.25};
    auto json = style.toJson();
    EXPECT_EQ(json.size(), 3u);  // every key written
    EXPECT_EQ(VoiceStyle::fromJson(json), style);
}
