/*
 * Pins down how a canvas style turns an aspect and a short side into pixel sizes, how strictly it
 * reads its JSON, and how wallpapers are found by id. Sizes come from a table run through one
 * loop. The JSON test starts from what toJson() writes and damages it one key at a time. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "model/CanvasStyle.h"
#include "model/Wallpaper.h"

using namespace kivo;
using Aspect = CanvasStyle::Aspect;

TEST(CanvasStyle, SizeForEveryAspect) {
    struct Row {
        Aspect aspect;
        double shortSide, w, h;
        int width, height;
    };
    // Both sides come out as the nearest even number, with halves going up and 2 as the smallest
    // result. At 16:9 a short side of 1081 gives 1921.8, which becomes 1922, while 1081 itself
    // becomes 1082. A 3024x1964 source at 1080 gives 1662.9, which goes down to 1662.
    std::vector<Row> rows{
        {Aspect::youtube, 1080, 0, 0, 1920, 1080},
        {Aspect::vertical, 1080, 0, 0, 1080, 1920},
        {Aspect::square, 1080, 0, 0, 1080, 1080},
        {Aspect::portrait, 1080, 0, 0, 1080, 1350},
        {Aspect::classic, 1080, 0, 0, 1440, 1080},
        {Aspect::youtube, 720, 0, 0, 1280, 720},
        {Aspect::portrait, 720, 0, 0, 720, 900},
        {Aspect::classic, 720, 0, 0, 960, 720},
        {Aspect::youtube, 1081, 0, 0, 1922, 1082},
        {Aspect::vertical, 1081, 0, 0, 1082, 1922},
        {Aspect::original, 1080, 3024, 1964, 1662, 1080},
        {Aspect::original, 720, 1080, 1920, 720, 1280},
        {Aspect::original, 100, 300, 0.5, 30000, 100},  // height below 1 counts as 1
        {Aspect::youtube, 0, 0, 0, 2, 2},
        {Aspect::square, 1, 0, 0, 2, 2},
        // A source of width 0 (or no size at all) gives a square canvas, not an endless one.
        {Aspect::original, 1080, 0, 1080, 1080, 1080},
        {Aspect::original, 720, NAN, 0, 720, 720},
        {Aspect::original, 720, INFINITY, 10, 720, 720},
    };
    for (const auto& r : rows) {
        CanvasStyle c;
        c.aspect = r.aspect;
        EXPECT_EQ(c.size(r.shortSide, r.w, r.h), (CanvasStyle::Size{r.width, r.height}))
            << CanvasStyle::aspects.raw(r.aspect) << " " << r.shortSide << " " << r.w << "x" << r.h;
    }
}

TEST(CanvasStyle, JsonRequiresEveryKeyButImagePath) {
    CanvasStyle c;
    auto json = c.toJson();
    EXPECT_FALSE(json.contains("imagePath"));
    EXPECT_EQ(CanvasStyle::fromJson(json).imagePath, std::nullopt);
    const auto full = c.toJson();
    // Only keys that toJson() wrote are erased in turn, so the optional imagePath, absent from a
    // default style, is not among them.
    for (auto it = full.begin(); it != full.end(); ++it) {
        auto missing = json;
        missing.erase(it.key());
        EXPECT_THROW(CanvasStyle::fromJson(missing), JsonError) << it.key();
    }
    json["backdrop"] = "video";
    EXPECT_THROW(CanvasStyle::fromJson(json), JsonError);
}

TEST(Wallpaper, LookupFallsBackToTheFirstRow) {
    EXPECT_EQ(Wallpaper::all().size(), 8u);
    EXPECT_EQ(Wallpaper::named("kivo-dusk").name, "Dusk");
    EXPECT_EQ(Wallpaper::named("kivo-dusk").glowAt, (Wallpaper::Point{0.15, 0.85}));
    EXPECT_EQ(Wallpaper::named("kivo-mint").glow, std::nullopt);
    EXPECT_EQ(Wallpaper::named("nope").id, "kivo-blue");
    EXPECT_EQ(Wallpaper::named("").id, "kivo-blue");
}
