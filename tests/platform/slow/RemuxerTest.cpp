/*
 * Rewrites a recorded movie into an MP4 file, then opens the result again to check its tracks,
 * length and pictures. Each test gets a fresh temporary folder holding a generated work movie,
 * whose frame colours and track names are known in advance. The tests cover a full copy, cuts to a
 * time range, a source that ends in the middle of a fragment, and a source that doesn't exist.
 */
#include "platform/media/Remuxer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

// Offset of a top-level box type in the file, or npos.
size_t boxOffset(const std::filesystem::path& file, const std::string& type) {
    // Searches the whole file as raw bytes, so the result is where the four letters first occur;
    // in a box they follow its size field.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find(type);
}

class RemuxerTest : public ::testing::Test {
protected:
    void SetUp() override {
        shape.frames = 240;  // 4 s at 60 fps, key frames at 0 s and 2 s
        shape.audioTracks = {"system", "mic"};
        test::writeFixture(work, shape);
    }
    test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path work = dir / ".take.recording.mov";
    test::FixtureShape shape;
};

TEST_F(RemuxerTest, CopyKeepsTracksNamesAndDurationWithIndexFirst) {
    Remuxer::remux(work, dir / "take.mp4");
    MediaAsset asset = MediaAsset::open(dir / "take.mp4");
    EXPECT_NEAR(asset.duration().seconds(), 4.0, 1.0 / 60);
    auto audio = asset.tracks(Kind::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].name, "system");
    EXPECT_EQ(audio[1].name, "mic");
    ASSERT_TRUE(asset.firstTrack(Kind::video));
    EXPECT_EQ(asset.firstTrack(Kind::video)->width, 320);
    EXPECT_LT(boxOffset(dir / "take.mp4", "moov"), boxOffset(dir / "take.mp4", "mdat"));
}

TEST_F(RemuxerTest, CutBetweenKeyFramesLastsExactlyTheRange) {
    // The last case starts at frame 7 and runs to about 2.117 s, so it also crosses the key frame
    // at 2 s.
    struct Case {
        MediaTime start, duration;
    };
    // Starts inside the first and the second group of pictures, and at a key frame.
    for (Case c : {Case{{1, 2}, {1, 1}}, Case{{5, 2}, {1, 1}}, Case{{2, 1}, {3, 2}}, Case{{7, 60}, {2, 1}}}) {
        SCOPED_TRACE(c.start.description());
        // Each case writes to the same path, so remux also has to cope with a target that already
        // exists.
        auto out = dir / "cut.mp4";
        Remuxer::remux(work, out, TimeRange(c.start, c.duration));
        MediaAsset asset = MediaAsset::open(out);
        EXPECT_NEAR(asset.duration().seconds(), c.duration.seconds(), 1.0 / 60);
        for (const MediaTrack& track : asset.tracks())
            EXPECT_NEAR(track.timeRange.duration.seconds(), c.duration.seconds(), 1.0 / 60) << track.trackID;
    }
}

TEST_F(RemuxerTest, WorkMovieCutOffMidFragmentKeepsEveryWholeFrame) {
    auto size = std::filesystem::file_size(work);
    // Cut into the last fragment (2 s to 4 s) at several depths.
    for (uintmax_t cut : {uintmax_t(1000), uintmax_t(30000), size / 3}) {
        SCOPED_TRACE(cut);
        auto damaged = dir / ".damaged.recording.mov";
        // The cut shortens the file in place, so each depth needs a fresh copy of the whole movie.
        std::filesystem::copy_file(work, damaged, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(damaged, size - cut);
        Remuxer::remux(damaged, dir / "saved.mp4");
        MediaAsset asset = MediaAsset::open(dir / "saved.mp4");
        double seconds = asset.duration().seconds();
        // The first fragment ends at 2 s, before the cut, so at least that much must survive.
        EXPECT_GE(seconds, 2.0 - 1.0 / 60);
        EXPECT_LE(seconds, 4.0);
        auto reader = TrackReader::firstOfKind(dir / "saved.mp4", Kind::video);
        int frames = 0;
        while (auto frame = reader.nextVideoFrame()) {
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(frames))) << frames;
            ++frames;
        }
        EXPECT_NEAR(frames, seconds * 60, 1.0);
    }
}

TEST_F(RemuxerTest, MissingSourceFailsClearlyAndLeavesNoTarget) {
    auto out = dir / "out.mp4";
    try {
        Remuxer::remux(dir / "gone.mov", out);
        FAIL() << "no error";
    } catch (const MediaError& error) {
        EXPECT_NE(std::string(error.what()).find("gone.mov"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kivo
