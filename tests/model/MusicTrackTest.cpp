/*
 * Checks the music track's volume curve, its JSON and the import of a song into a project. The
 * curve is a list of keyframes computed from the length of the video and the spans of speech, so
 * those tests need no audio and the track's file doesn't have to exist. Import does work on real
 * files, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "model/MusicTrack.h"
#include "platform/AtomicFile.h"

using namespace kivo;

namespace {

MusicTrack track(bool duck = true) {
    MusicTrack m;
    m.file = "m.m4a";
    m.duck = duck;
    return m;
}

void expectKeys(const std::vector<MusicTrack::Keyframe>& got, const std::vector<MusicTrack::Keyframe>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].t, want[i].t, 1e-12) << i;
        EXPECT_NEAR(got[i].volume, want[i].volume, 1e-12) << i;
    }
}

}  // namespace

TEST(MusicTrack, EnvelopeWorkedExamples) {
    // Fade in until 1.5, fade out over the last 3 s. For speech from 4 to 5 the volume ramps down
    // 0.3 s before it, drops to 0.25 * 0.3 = 0.075, and takes 0.6 s to come back.
    expectKeys(track().envelope(10, {}), {{0, 0}, {1.5, 0.25}, {7, 0.25}, {10, 0}});
    expectKeys(track().envelope(10, {{4, 5}}),
               {{0, 0}, {1.5, 0.25}, {3.7, 0.25}, {4, 0.075}, {5, 0.075}, {5.6, 0.25}, {7, 0.25}, {10, 0}});
    auto early = track().envelope(10, {{0.1, 1}});
    ASSERT_GE(early.size(), 4u);
    // 0 lies on the ramp before speech: faded to 0 anyway; 1.5 on the ramp after it.
    EXPECT_EQ(early[0].t, 0);
    // The -1 stands for a missing keyframe; no volume can match it, so the comparison fails.
    auto at = [&](double t) {
        for (auto k : early)
            if (std::abs(k.t - t) < 1e-12) return k.volume;
        return -1.0;
    };
    // At 1.5 the ramp after speech, from 1 to 1.6, is 0.5 / 0.6 done, which gives about 0.221.
    EXPECT_NEAR(at(1.5), 0.25 * (1 - 0.7 * (1 - 0.5 / 0.6)), 1e-12);
    EXPECT_NEAR(at(1.6), 0.25, 1e-12);
    expectKeys(track(false).envelope(10, {{4, 5}}), {{0, 0}, {1.5, 0.25}, {7, 0.25}, {10, 0}});
    expectKeys(track().envelope(0, {}), {{0, 0}});
    EXPECT_TRUE(track().envelope(-1, {}).empty());
    // A fade-in longer than the video.
    MusicTrack slow = track(false);
    slow.fadeIn = 20;
    slow.fadeOut = 0;
    // After 10 of 20 s the fade is halfway, so it ends at 0.125 and never reaches full volume.
    expectKeys(slow.envelope(10, {}), {{0, 0}, {10, 0.125}});
}

TEST(MusicTrack, OverlappingSpeechTakesTheDeepestDip) {
    auto keys = track().envelope(10, {{4, 5}, {4.5, 6}});
    for (auto k : keys)
        if (k.t == 5) {
            // The second span still runs at 5, so the dip holds. Dips don't multiply, which would
            // give 0.0225.
            EXPECT_NEAR(k.volume, 0.075, 1e-12);
        }
}

TEST(MusicTrack, JsonDefaultsAndFailures) {
    auto m = MusicTrack::fromJson(Json::parse(R"({"file": "a.m4a"})"));
    EXPECT_EQ(m, (MusicTrack{"a.m4a", "a.m4a", 0.25, true, 0.3, 1.5, 3.0, true}));
    EXPECT_THROW(MusicTrack::fromJson(Json::parse("{}")), JsonError);
    EXPECT_THROW(MusicTrack::fromJson(Json::parse(R"({"file": "a", "loop": "yes"})")), JsonError);
    m.loop = false;
    EXPECT_EQ(MusicTrack::fromJson(m.toJson()), m);
}

TEST(MusicTrack, ImportCopiesIntoTheProjectFolder) {
    test::TempDir dir;
    auto source = dir / "My Song";
    std::ofstream(source) << "not really audio";
    auto m = MusicTrack::importing(source, dir / "take.mp4");
    EXPECT_EQ(m.name, "My Song");
    EXPECT_EQ(m.file.size(), std::string("music-12345678.m4a").size());
    EXPECT_EQ(m.file.substr(0, 6), "music-");
    EXPECT_EQ(AtomicFile::read(dir / "take.kivo" / m.file), "not really audio");
    // Six characters of "music-" and eight of the random part come before the extension, hence 14.
    // A trailing dot or a leading one makes no extension, so .m4a is used.
    for (auto [name, ext] : {std::pair{"b.mp3", ".mp3"}, {"song.", ".m4a"}, {".hidden", ".m4a"}}) {
        std::ofstream(dir / name) << "x";
        EXPECT_EQ(MusicTrack::importing(dir / name, dir / "take.mp4").file.substr(14), ext) << name;
    }
    EXPECT_THROW(MusicTrack::importing(dir / "missing.mp3", dir / "take.mp4"), std::filesystem::filesystem_error);
}
