/*
 * Covers the store of style presets, the choice of the starred one, and how a preset shapes a new
 * or an existing edit. The store merges fixed built-ins with user presets from a file, while the
 * star lives in the settings under "defaultStylePreset". A new edit combines the starred preset,
 * the click setting and, when there is an event log, the camera bubble recorded in it. Each test
 * builds its own fixture, so files and settings don't leak from one to the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/PresetStore.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"

using namespace kivo;

namespace {

struct Fixture {
    // The order of these members matters: the settings need the folder's path and the store needs
    // the settings, and members are built from top to bottom.
    test::TempDir dir;
    SettingsStore settings{dir / "settings.conf"};
    PresetStore store{dir / "support", settings};

    StylePreset user(const std::string& id) const {
        // User presets start as a copy of a complete built-in, so their fields are all filled and
        // only the identity differs.
        StylePreset p = PresetStore::builtIns()[1];
        p.id = id;
        p.name = "Mine " + id;
        p.builtIn = false;
        return p;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& p : store.all()) out.push_back(p.id);
        return out;
    }
    std::vector<std::filesystem::path> asideFiles() const {
        std::vector<std::filesystem::path> out;
        // Iterating throws when the folder doesn't exist, so call this only after something was
        // saved.
        for (auto& e : std::filesystem::directory_iterator(dir / "support"))
            if (e.path().filename().string().starts_with("presets.json.bad-")) out.push_back(e.path());
        return out;
    }
};

EventLog logWithBubble(double bubbleHeight, std::string background = "normal") {
    EventLog log;
    log.duration = 10;
    // The capture area is 1000x500 and starts at (100, 50), off the origin, so forgetting to
    // subtract its corner would show up in the camera position.
    log.captureRects = {{0, 100, 50, 1000, 500}};
    log.bubble = EventLog::BubbleInfo{"squircle", "#1D4ED8", background, 100, 400, bubbleHeight, bubbleHeight};
    return log;
}

}  // namespace

TEST(PresetStore, BuiltInsSaveReplaceDeleteAndTheStar) {
    Fixture f;
    EXPECT_EQ(f.ids(), (std::vector<std::string>{"clean", "polished", "vertical", "presenter"}));
    EXPECT_EQ(f.store.defaultPreset().id, "clean");
    f.store.save(f.user("A"));
    f.store.save(f.user("B"));
    auto changed = f.user("A");
    changed.name = "Renamed";
    // Saving under a known id replaces that preset, so there are still two afterwards.
    f.store.save(changed);
    auto user = f.store.userPresets();
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[1], changed);

    f.settings.setString("defaultStylePreset", "B");
    EXPECT_EQ(f.store.defaultPreset().id, "B");
    // Removing a preset touches the star only if it points at that preset. Then it goes back to
    // "clean", so the setting doesn't keep a dead id.
    f.store.remove("A");
    EXPECT_EQ(f.settings.string("defaultStylePreset"), "B");
    f.store.remove("B");
    EXPECT_EQ(f.settings.string("defaultStylePreset"), "clean");

    f.store.save(f.user("polished"));  // a user preset never shadows a built-in
    f.settings.setString("defaultStylePreset", "polished");
    EXPECT_TRUE(f.store.defaultPreset().builtIn);
    f.settings.setString("defaultStylePreset", "gone");
    // An unknown star is tolerated on reading and falls back to the first built-in.
    EXPECT_EQ(f.store.defaultPreset().id, "clean");
    EXPECT_TRUE(f.asideFiles().empty());
}

TEST(PresetStore, DamagedFileIsKeptAsideNeverOverwritten) {
    Fixture f;
    f.store.save(f.user("A"));
    auto file = f.store.file();
    auto good = Json::parse(*AtomicFile::read(file));

    // One bad entry is skipped on its own.
    auto mixed = good;
    auto noBuiltIn = f.user("B").toJson();
    // Every key of a preset is required, so this entry can't be read while its neighbour can.
    noBuiltIn.erase("builtIn");
    mixed.push_back(noBuiltIn);
    AtomicFile::write(file, Json::pretty(mixed));
    ASSERT_EQ(f.store.userPresets().size(), 1u);
    // Reading leaves the damaged file alone. It is the next write that moves it aside first and
    // then stores the readable presets plus the new one, so A and C remain.
    f.store.save(f.user("C"));
    ASSERT_EQ(f.asideFiles().size(), 1u);
    EXPECT_EQ(Json::parse(*AtomicFile::read(f.asideFiles()[0])), mixed);
    EXPECT_EQ(f.store.userPresets().size(), 2u);
    // Clearing the first copy lets the count below start again from none.
    std::filesystem::remove(f.asideFiles()[0]);

    // A file that is no JSON at all: nothing reads, and it is moved aside, not wiped.
    AtomicFile::write(file, "[{\"id\": \"A\", truncated");
    EXPECT_TRUE(f.store.userPresets().empty());
    EXPECT_EQ(f.ids().size(), 4u);
    // Removing an unknown id still writes the file, which is enough to set the damaged one aside
    // and leave an empty list.
    f.store.remove("nothing");
    ASSERT_EQ(f.asideFiles().size(), 1u);
    EXPECT_EQ(AtomicFile::read(f.asideFiles()[0]), "[{\"id\": \"A\", truncated");
    EXPECT_EQ(AtomicFile::read(file), "[]");
}

TEST(DefaultProject, CameraLookFromTheBubble) {
    auto presets = PresetStore::builtIns();
    const auto& clean = presets[0];
    const auto& vertical = presets[2];
    const auto& presenter = presets[3];

    // The bubble's centre is (150, 450), so x is (150 - 100) / 1000 = 0.05 and y is (450 - 50) /
    // 500 = 0.8. Its size is measured against the height of the capture area: 100 / 500 = 0.2. A
    // removed background turns the shape into a cutout.
    EventLog log = logWithBubble(100, "remove");
    auto p = EditProject::makeDefault(10, &log, clean, true);
    EXPECT_EQ(p.camera.shape, "cutout");
    EXPECT_EQ(p.camera.outline, "#1D4ED8");
    EXPECT_DOUBLE_EQ(p.camera.x, 0.05);
    EXPECT_DOUBLE_EQ(p.camera.y, 0.8);
    EXPECT_DOUBLE_EQ(p.camera.size, 0.2);
    EXPECT_EQ(p.canvas, clean.canvas);
    EXPECT_EQ(p.cursor.clickEffect, CursorStyle::ClickEffect::ring);
    EXPECT_EQ(p.autoZoomScale, 1.8);

    EXPECT_DOUBLE_EQ(EditProject::makeDefault(10, &log, vertical, true).camera.size, 0.2);
    EXPECT_DOUBLE_EQ(EditProject::makeDefault(10, &log, presenter, true).camera.size, 0.3);
    // The size is kept between 0.1 and 0.8: 900 / 500 = 1.8 is cut to 0.8, and 5 / 500 = 0.01 is
    // raised to 0.1. A bubble far to the left stops at x = 0.
    EventLog big = logWithBubble(900);
    EXPECT_DOUBLE_EQ(EditProject::makeDefault(10, &big, clean, true).camera.size, 0.8);
    EventLog tiny = logWithBubble(5);
    EXPECT_DOUBLE_EQ(EditProject::makeDefault(10, &tiny, clean, true).camera.size, 0.1);
    EventLog away = logWithBubble(100);
    away.bubble->x = -5000;
    EXPECT_EQ(EditProject::makeDefault(10, &away, clean, true).camera.x, 0);
    EventLog noRect = logWithBubble(100);
    // Without a capture area the bubble can't be placed. The camera then keeps the general
    // defaults, not the 0.42 that this preset gives when there is no log.
    noRect.captureRects.clear();
    auto kept = EditProject::makeDefault(10, &noRect, vertical, true);
    EXPECT_DOUBLE_EQ(kept.camera.size, 0.28);
    EXPECT_EQ(kept.camera.shape, "circle");

    EXPECT_EQ(EditProject::makeDefault(10, nullptr, clean, false).cursor.clickEffect, CursorStyle::ClickEffect::none);
    auto plain = EditProject::makeDefault(10, nullptr, vertical, true);
    EXPECT_DOUBLE_EQ(plain.camera.size, 0.42);
    EXPECT_EQ(plain.segments.size(), 1u);
}

// A new edit takes its style from the stores it is handed, never from
// another folder's presets or the process's own settings.
TEST(DefaultProject, TakesTheStarAndClickSettingOfTheStoresHandedIn) {
    Fixture first, second;
    StylePreset wide = first.user("wide");
    // The two paddings differ, so comparing the canvas shows which store the style came from.
    wide.canvas.padding = 0.11;
    first.store.save(wide);
    first.settings.setString("defaultStylePreset", "wide");
    StylePreset tight = second.user("tight");
    tight.canvas.padding = 0.02;
    second.store.save(tight);
    second.settings.setString("defaultStylePreset", "tight");
    second.settings.setBool("clickHighlights", false);

    const NewEditSettings fromFirst = first.store.newEdit(first.settings);
    EXPECT_EQ(fromFirst.starredPreset, "wide");
    EXPECT_TRUE(fromFirst.clickHighlights);  // absent counts as on
    const EditProject a = EditProject::makeDefault(10, nullptr, fromFirst);
    EXPECT_EQ(a.canvas, wide.canvas);
    EXPECT_EQ(a.cursor.clickEffect, CursorStyle::ClickEffect::ring);

    const EditProject b = EditProject::makeDefault(10, nullptr, second.store.newEdit(second.settings));
    EXPECT_EQ(b.canvas, tight.canvas);
    EXPECT_EQ(b.cursor.clickEffect, CursorStyle::ClickEffect::none);

    // The star of one folder names nothing in the other: its first built-in.
    NewEditSettings crossed = second.store.newEdit(second.settings);
    crossed.starredPreset = "wide";
    EXPECT_EQ(EditProject::makeDefault(10, nullptr, crossed).canvas, PresetStore::builtIns().front().canvas);
    // Nothing handed in: the built-in style with click marks.
    const EditProject plain = EditProject::makeDefault(10, nullptr, NewEditSettings{});
    EXPECT_EQ(plain.canvas, PresetStore::builtIns().front().canvas);
    EXPECT_EQ(plain.cursor.clickEffect, CursorStyle::ClickEffect::ring);
}

TEST(StylePreset, ApplyRegeneratesOnlyWhenNeeded) {
    EventLog log;
    log.duration = 10;
    log.captureRects = {{0, 0, 0, 100, 100}};
    EventLog::Event click;
    click.t = 3;
    click.type = EventLog::Event::Kind::down;
    click.x = click.y = 50;
    log.events = {click};

    StylePreset preset = PresetStore::builtIns()[1];
    EditProject p = EditProject::make(10);
    EditProject::Zoom manual{"M", 7, 8, 2, {}, false, false};
    p.zooms = {manual};
    preset.autoZoomScale = 3;
    // Nothing is regenerated here, yet the new scale is stored in the project for later use.
    preset.apply(p, &log);
    EXPECT_EQ(p.zooms, std::vector<EditProject::Zoom>{manual});  // same autoZoom, no automatic zooms
    EXPECT_EQ(p.autoZoomScale, 3);

    preset.autoZoom = false;
    p.autoZoom = false;
    // The last flag marks the zoom as automatic. With automatic zooms off it has to go, even
    // though the switch itself doesn't change, and the manual one stays.
    p.zooms.push_back({"A", 1, 2, 2, {}, false, true});
    preset.apply(p, &log);
    EXPECT_EQ(p.zooms, std::vector<EditProject::Zoom>{manual});

    preset.autoZoom = true;
    preset.apply(p, &log);
    // Switching on creates a zoom for the click. It stands before the manual one, which starts at
    // 7, and takes its scale of 3 from the preset.
    ASSERT_EQ(p.zooms.size(), 2u);
    EXPECT_EQ(p.zooms[0].scale, 3);
    EXPECT_EQ(p.camera.x, 0.12);  // position, shape and outline stay
}

TEST(StylePreset, JsonNeedsEveryKey) {
    StylePreset p = PresetStore::builtIns()[2];
    EXPECT_EQ(StylePreset::fromJson(p.toJson()), p);
    const auto full = p.toJson();
    // Nothing is filled in with defaults here, unlike the cursor and camera styles inside a
    // project. An incomplete preset is refused, and the store skips it.
    for (auto it = full.begin(); it != full.end(); ++it) {
        auto missing = full;
        missing.erase(it.key());
        EXPECT_THROW(StylePreset::fromJson(missing), JsonError) << it.key();
    }
    auto bad = full;
    bad["cameraLayout"] = "floating";
    EXPECT_THROW(StylePreset::fromJson(bad), JsonError);
}
