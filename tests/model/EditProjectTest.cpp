/*
 * Guards the project document that holds an edit: writing it beside the recording, reading it
 * back, filling in what is missing and refusing what is malformed. Most tests pass JSON text
 * through decode() and compare the result with a project built in code, while the saving tests go
 * through save() and load() in a temporary folder. Reading has three outcomes that must be kept
 * apart: a default for an absent part, a repaired or dropped value, and a JsonError for the whole
 * document. The last test covers clampTimeline(), which a caller runs with the recording's length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "model/EditProject.h"
#include "platform/AtomicFile.h"

using namespace kivo;

namespace {

// A project with every list and optional field filled.
EditProject fullProject() {
    // Many values below differ from the defaults on purpose. A field that was left out when saving
    // would come back as its default, and the comparison after loading would then fail.
    EditProject p = EditProject::make(20);
    p.split(5);
    p.zooms.push_back({"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", 1, 4, 2, {{1.5, 0.25, 0.75}}, true, false});
    p.autoZoom = false;
    p.followCursorScale = 1.25;
    p.canvas.aspect = CanvasStyle::Aspect::portrait;
    p.canvas.imagePath = "/tmp/backdrop.png";
    p.micVolume = 0.5;
    p.cursor.clickEffect = CursorStyle::ClickEffect::dot;
    p.camera.layout = CameraStyle::Layout::side;
    p.camera.shape = "cutout";
    p.cameraSegments.push_back({"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 2, 6, CameraStyle::Layout::full});
    p.captions.show = true;
    p.captions.position = CaptionStyle::Position::top;
    p.captionLines.push_back({"11111111-2222-4333-8444-555555555555", {{1, 1.4, "Hello"}, {1.4, 2, "world."}}});
    p.voice = {true, true, 0.6};
    // Every number and switch here differs from the track's defaults of 0.25, true, 0.3, 1.5, 3.0
    // and true.
    p.music = MusicTrack{"music-ABCDEF12.mp3", "Song", 0.4, false, 0.2, 1, 2, false};
    return p;
}

}  // namespace

TEST(EditProject, SavedDocumentReadsBackEqualAndIsSortedAndPretty) {
    test::TempDir dir;
    auto recording = dir / "KIVO take.mp4";
    EditProject p = fullProject();
    // The project folder doesn't exist yet, so the first save has to create it. Its name is the
    // recording's with the extension replaced by .kivo.
    p.save(recording);
    auto file = dir / "KIVO take.kivo" / "project.json";
    auto bytes = AtomicFile::read(file);
    ASSERT_TRUE(bytes);
    // These 20 bytes show the two-space indent and the sorted keys, since autoZoom comes first
    // although other fields are set before it. A fixed order keeps the file stable between saves.
    EXPECT_EQ(bytes->substr(0, 20), "{\n  \"autoZoom\": fals");
    EXPECT_EQ(EditProject::load(recording), p);
    // A recording that has no project yet is a normal case, so load() returns nothing instead of
    // throwing.
    EXPECT_FALSE(EditProject::load(dir / "other.mp4"));
}

TEST(EditProject, MusicKeyOnlyWhenPresent) {
    EditProject p = EditProject::make(3);
    // An unset optional is left out of the document altogether, not written as null.
    EXPECT_FALSE(p.toJson().contains("music"));
    EXPECT_FALSE(p.canvas.toJson().contains("imagePath"));
    p.music = MusicTrack{"a.m4a", "a"};
    EXPECT_EQ(EditProject::decode(p.encode()).music, p.music);
}

TEST(EditProject, MissingKeysTakeTheNewProjectsValues) {
    EditProject p = EditProject::decode(R"({"segments": []})");
    // This is not the same as make(), which gives a project its first clip. Only "segments" is
    // required, and an empty list is accepted as it stands.
    EditProject expected;  // every default, no segments
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p.version, 1);
    EXPECT_TRUE(p.autoZoom);
    EXPECT_FALSE(p.followCursorAll);

    // Nested objects fill their gaps field by field: the cursor keeps its "dot" and takes defaults
    // for the rest. A null autoZoom counts as missing, and a track without a name is called after
    // its file.
    auto inner = EditProject::decode(
        R"({"segments": [], "cursor": {"clickEffect": "dot"}, "camera": {}, "captions": {}, "voice": {},
            "music": {"file": "x.m4a"}, "autoZoom": null})");
    CursorStyle dot;
    dot.clickEffect = CursorStyle::ClickEffect::dot;
    EXPECT_EQ(inner.cursor, dot);
    EXPECT_EQ(inner.camera, CameraStyle{});
    EXPECT_EQ(inner.captions, CaptionStyle{});
    EXPECT_EQ(inner.voice, VoiceStyle{});
    EXPECT_TRUE(inner.autoZoom);
    EXPECT_EQ(inner.music, (MusicTrack{"x.m4a", "x.m4a", 0.25, true, 0.3, 1.5, 3.0, true}));
}

TEST(EditProject, UnreadableDocuments) {
    const char* zoomOk = R"({"id":"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B","start":1,"end":2,"scale":2,)"
                         R"("focus":[],"followCursor":false,"isAuto":true})";
    // A complete zoom has to pass first. Otherwise the zoom rows below could fail for some other
    // mistake in their text and prove nothing. An empty focus list is allowed.
    EXPECT_NO_THROW(EditProject::decode(std::string(R"({"segments":[],"zooms":[)") + zoomOk + "]}"));
    struct Row {
        const char* what;
        std::string json;
    };
    // A missing top-level part takes its default, but a part that is present must be well formed.
    // Clips, zooms, caption words and camera segments need their keys, and so does a canvas,
    // unlike the cursor or camera styles, which accept {}. Booleans and numbers don't stand in for
    // each other.
    std::vector<Row> rows{
        {"no segments", R"({"zooms": []})"},
        {"not JSON", R"({"segments": [)"},
        {"segment without speed", R"({"segments": [{"id":"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B","start":0,"end":1}]})"},
        {"segment id not a UUID", R"({"segments": [{"id":"abc","start":0,"end":1,"speed":1}]})"},
        {"zoom without isAuto", R"({"segments":[],"zooms":[{"id":"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",)"
                                R"("start":1,"end":2,"scale":2,"focus":[],"followCursor":false}]})"},
        {"focus without y",
         R"({"segments":[],"zooms":[{"id":"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",)"
         R"("start":1,"end":2,"scale":2,"focus":[{"t":1,"x":0}],"followCursor":false,"isAuto":true}]})"},
        {"bool as number", R"({"segments": [], "micVolume": true})"},
        {"number as bool", R"({"segments": [], "autoZoom": 1})"},
        {"unknown click effect", R"({"segments": [], "cursor": {"clickEffect": "sparkle"}})"},
        {"unknown layout", R"({"segments": [], "camera": {"layout": "corner"}})"},
        {"unknown caption look", R"({"segments": [], "captions": {"look": "fancy"}})"},
        {"canvas without backdropBlur",
         R"({"segments": [], "canvas": {"aspect":"youtube","padding":0,"cornerRadius":0,"shadow":0,)"
         R"("backdrop":"none","wallpaper":"","gradientFrom":"","gradientTo":"","gradientAngle":0,"solid":""}})"},
        {"music without file", R"({"segments": [], "music": {"name": "x"}})"},
        {"caption word without end",
         R"({"segments": [], "captionLines": [{"id":"11111111-2222-4333-8444-555555555555","words":[{"start":1,"text":"a"}]}]})"},
        {"camera segment without id", R"({"segments": [], "cameraSegments": [{"start":0,"end":1,"layout":"pip"}]})"},
        {"document is an array", R"([])"},
    };
    // Broken syntax and a wrong shape both end in JsonError, so a caller has one type to catch.
    for (const auto& row : rows) EXPECT_THROW(EditProject::decode(row.json), JsonError) << row.what;
}

TEST(EditProject, MusicFileOutsideTheProjectFolderIsDropped) {
    // A track must name a plain file directly inside the project folder. Absolute paths, parent
    // steps and subfolders all cost the project its music.
    for (const char* name : {"../../.ssh/id_rsa", "/etc/passwd", "..", "sub/song.m4a", ""}) {
        auto json = std::string(R"({"segments": [], "micVolume": 0.5, "music": {"file": ")") + name + R"("}})";
        EditProject p = EditProject::decode(json);
        EXPECT_FALSE(p.music) << name;
        // Only the track is lost. The rest of the document is still read, so one bad name doesn't
        // take the whole edit with it.
        EXPECT_EQ(p.micVolume, 0.5);
    }
    MusicTrack bad{"../x.m4a", "x"};
    // A track built in code never went through decode(), so location() applies the rule again and
    // returns nothing.
    EXPECT_FALSE(bad.location("/projects/a.kivo"));
    MusicTrack good{"music-1.m4a", "x"};
    EXPECT_EQ(good.location("/projects/a.kivo"), std::filesystem::path("/projects/a.kivo/music-1.m4a"));
}

TEST(EditProject, LowerCaseIdsReadAndWriteUpperCase) {
    auto p = EditProject::decode(
        R"({"segments": [{"id":"6f1c0e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b","start":0,"end":1,"speed":1}]})");
    // Ids are brought to upper case on reading, so later comparisons of ids as plain text match
    // whatever case the document used.
    EXPECT_EQ(p.segments.at(0).id, "6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
}

TEST(EditProject, EqualityLooksAtEveryField) {
    EditProject a = fullProject();
    EditProject b = a;
    EXPECT_EQ(a, b);
    // A change of 0.01 s in one nested word is enough, because numbers are compared exactly and
    // without a tolerance.
    b.captionLines[0].words[1].end = 2.01;
    EXPECT_NE(a, b);
    b = a;
    b.music->loop = true;
    EXPECT_NE(a, b);
    b = a;
    // NaN is not equal to itself, so two projects with NaN in the same place count as different.
    // Code that uses equality to detect changes would then see one every time.
    b.zooms[0].focus[0].x = std::nan("");
    a.zooms[0].focus[0].x = std::nan("");
    EXPECT_NE(a, b);
}

TEST(StyleRecords, EmptyObjectsReadAsDefaultsAndValuesRoundTrip) {
    auto empty = Json::Value::object();
    CursorStyle c = CursorStyle::fromJson(empty);
    EXPECT_TRUE(c.show);
    EXPECT_EQ(c.size, 1.6);
    EXPECT_EQ(c.clickEffect, CursorStyle::ClickEffect::ring);
    EXPECT_EQ(c.clickColor, "#FACC15");
    CameraStyle cam = CameraStyle::fromJson(empty);
    EXPECT_EQ(cam.size, 0.28);
    EXPECT_EQ(cam.x, 0.12);
    EXPECT_EQ(cam.layout, CameraStyle::Layout::pip);
    EXPECT_EQ(cam.zoomBehavior, CameraStyle::ZoomBehavior::shrink);
    CaptionStyle cap = CaptionStyle::fromJson(empty);
    EXPECT_FALSE(cap.show);
    EXPECT_EQ(cap.position, CaptionStyle::Position::bottom);

    // Shape and outline are free text and survive unknown values, whereas layout is a fixed set of
    // names and an unknown one is refused.
    cam.shape = "anything-goes";
    cam.outline = "none";
    EXPECT_EQ(CameraStyle::fromJson(cam.toJson()), cam);
    CameraSegment seg{"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 1, 2, CameraStyle::Layout::hidden};
    EXPECT_EQ(CameraSegment::fromJson(seg.toJson()), seg);
    EXPECT_EQ(CanvasStyle::fromJson(CanvasStyle{}.toJson()), CanvasStyle{});
}

TEST(VoiceStyle, KeyNamesTheProcessing) {
    struct Row {
        VoiceStyle style;
        const char* key;
    };
    // The key holds a version, the first switch, and the strength in percent, which counts as 0
    // while the second switch is off. Styles that differ only in an unused strength therefore
    // share one key. 0.125 is 12.5 percent and rounds up to 13, NaN becomes 0, and huge values
    // stop at 10^15, which keeps the number within an integer's range.
    for (const auto& row : std::vector<Row>{{{true, false, 0.3}, "v1-e1-i0"},
                                            {{false, true, 0.6}, "v1-e0-i60"},
                                            {{true, true, 1.0}, "v1-e1-i100"},
                                            {{false, true, 0.125}, "v1-e0-i13"},
                                            {{false, false, 0.125}, "v1-e0-i0"},
                                            {{false, true, std::nan("")}, "v1-e0-i0"},
                                            {{false, true, 1e300}, "v1-e0-i1000000000000000"}})
        EXPECT_EQ(row.style.key(), row.key);
}

TEST(EditProject, NonFiniteNumbersAreNotSavedAndTheOldFileStays) {
    test::TempDir dir;
    auto recording = dir / "take.mp4";
    EditProject good = EditProject::make(10);
    good.save(recording);
    // The bytes of a good save are the reference: after each failed save the file must still hold
    // exactly these.
    const auto before = AtomicFile::read(EditProject::fileFor(recording));
    struct Row {
        const char* what;
        std::function<void(EditProject&)> spoil;
        const char* where;
    };
    const std::vector<Row> rows{
        {"NaN speed", [](EditProject& p) { p.segments[0].speed = std::nan(""); }, "segments[0].speed"},
        {"infinite volume", [](EditProject& p) { p.micVolume = INFINITY; }, "micVolume"},
        {"minus infinity in a focus",
         [](EditProject& p) {
             p.zooms.push_back(
                 {"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", 1, 4, 2, {{1.5, -INFINITY, 0.75}}, true, false});
         },
         "zooms[0].focus[0].x"},
    };
    // Each row spoils a fresh copy of the good project, so the path in the message can only come
    // from that row's own value.
    for (const auto& row : rows) {
        EditProject p = good;
        row.spoil(p);
        // A plain EXPECT_THROW couldn't look at the message, which has to name the offending field
        // by its path. ADD_FAILURE is reached only when save() returns normally.
        try {
            p.save(recording);
            ADD_FAILURE() << row.what << " was saved";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(row.where), std::string::npos) << e.what();
        }
        EXPECT_EQ(AtomicFile::read(EditProject::fileFor(recording)), before) << row.what;
    }
}

TEST(EditProject, UnusableSpeedsReadAsOne) {
    // JSON's -0.0 becomes negative zero, which is not less than 0, so a test for negative speeds
    // alone would let it through. Any speed must be above 0 to be kept, and 0.5 shows that values
    // below 1 are.
    for (const char* speed : {"0", "-0.0", "-2", "0.5"}) {
        auto json =
            std::string(R"({"segments": [{"id":"6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B","start":0,"end":4,"speed":)") +
            speed + "}]}";
        EditProject p = EditProject::decode(json);
        EXPECT_EQ(p.segments.at(0).speed, std::string(speed) == "0.5" ? 0.5 : 1.0) << speed;
    }
}

// A damaged project.json must not make an edit whose clips lie outside the
// recording: its output would be empty, or longer than what is shown.
TEST(EditProject, ClampTimelineBoundsClipsToTheRecording) {
    using S = EditProject::Segment;
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        const char* what;
        std::vector<S> segments;
        // Ids such as "A" would be refused by decode(), but these clips are set directly and
        // clampTimeline() doesn't look at the form of an id.
        std::vector<S> expected;  // an empty id stands for a new one
    };
    // Each clip is cut to 0 to 60 s first and dropped if too little is left. A clip from -100 to
    // -50 shrinks to nothing, and since no clip remains, one new clip over the whole recording
    // takes its place. The expected speeds stay as they were for clips that survive.
    const std::vector<Case> cases = {
        {"a start before the recording moves to 0", {{"A", -5, 10, 2}}, {{"A", 0, 10, 2}}},
        {"wholly before the recording gives one clip", {{"A", -100, -50, 1}}, {{"", 0, 60, 1}}},
        {"wholly after the recording gives one clip", {{"A", 1e9, 2e9, 1}}, {{"", 0, 60, 1}}},
        {"clips inside are kept in order",
         {{"A", 30, 40, 1}, {"B", -1e12, 5, 1}, {"C", 50, 1e12, 0.5}},
         {{"A", 30, 40, 1}, {"B", 0, 5, 1}, {"C", 50, 60, 0.5}}},
        {"infinite ends are bounded", {{"A", -inf, inf, 1}}, {{"A", 0, 60, 1}}},
        {"0.05 s left is dropped", {{"A", 0, 10, 1}, {"B", -3, 0.05, 1}}, {{"A", 0, 10, 1}}},
        {"times that are not numbers are dropped",
         {{"A", nan, 5, 1}, {"B", 5, nan, 1}, {"C", 5, 6, 1}},
         {{"C", 5, 6, 1}}},
    };
    for (const auto& c : cases) {
        EditProject p = EditProject::make(60);
        p.segments = c.segments;
        p.clampTimeline(60);
        // The sizes must match before the loop, which uses the same index in both lists.
        ASSERT_EQ(p.segments.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < p.segments.size(); ++i) {
            S want = c.expected[i];
            if (want.id.empty()) {
                EXPECT_FALSE(p.segments[i].id.empty()) << c.what;
                // A new clip's id can't be known beforehand, so it is copied into the expectation
                // once it is known not to be empty. The other fields are then still compared.
                want.id = p.segments[i].id;
            }
            EXPECT_EQ(p.segments[i], want) << c.what;
        }
        EXPECT_GT(p.outputDuration(), 0) << c.what;
    }
}
