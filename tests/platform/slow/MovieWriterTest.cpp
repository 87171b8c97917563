#include "platform/MovieWriter.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/MediaAsset.h"
#include "platform/RecorderError.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

TEST(MovieWriter, RoundTripKeepsSizeFramesDurationAndNamedAudioTracks) {
    test::TempDir dir;
    test::FixtureSpec spec;
    spec.frames = 150;
    spec.audioTracks = {"system", "mic"};
    test::writeFixture(dir / "take.mov", spec);

    MediaAsset asset = MediaAsset::open(dir / "take.mov");
    auto video = asset.firstTrack(Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_NEAR(video->timeRange.duration.seconds(), 2.5, 1.0 / 60);
    EXPECT_NEAR(asset.duration().seconds(), 2.5, 1.0 / 60);
    auto audio = asset.tracks(Kind::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].name, "system");
    EXPECT_EQ(audio[1].name, "mic");
    EXPECT_EQ(audio[0].codec, "aac");
    EXPECT_EQ(audio[0].sampleRateHz, 48000);
    EXPECT_EQ(audio[0].channels, 2);
}

TEST(MovieWriter, RealTimeAppendsNeverWaitAndCountDrops) {
    test::TempDir dir;
    MovieWriter::Settings settings;
    settings.url = dir / "burst.mov";
    settings.width = 640;
    settings.height = 360;
    settings.videoQueueCapacity = 2;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    int taken = 0;
    // A burst far faster than the encoder: the queue fills, later frames drop.
    for (int i = 0; i < 40; ++i)
        if (writer.appendVideo(test::solidFrame(640, 360, test::frameColour(i), MediaTime{i, 60}))) ++taken;
    EXPECT_LT(taken, 40);
    EXPECT_EQ(writer.droppedVideoFrames(), 40 - taken);
    writer.finish().get();
    EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
    EXPECT_EQ(writer.writtenVideoFrames(), taken);
}

TEST(MovieWriter, FramesBeforeTheSessionStartAreDropped) {
    test::TempDir dir;
    MovieWriter::Settings settings;
    settings.url = dir / "late.mov";
    settings.width = 64;
    settings.height = 64;
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime{10, 1});
    EXPECT_FALSE(writer.appendVideo(test::solidFrame(64, 64, test::frameColour(0), MediaTime{9, 1})));
    EXPECT_TRUE(writer.appendVideo(test::solidFrame(64, 64, test::frameColour(1), MediaTime{10, 1})));
    EXPECT_FALSE(writer.appendVideo(test::solidFrame(64, 64, test::frameColour(2), MediaTime{10, 1})));
    writer.finish(MediaTime{11, 1}).get();
    MediaAsset asset = MediaAsset::open(dir / "late.mov");
    EXPECT_NEAR(asset.duration().seconds(), 1.0, 0.001);
}

TEST(MovieWriter, UnwritableFolderFailsWithWriterError) {
    MovieWriter::Settings settings;
    settings.url = "/nonexistent-folder/x.mov";
    settings.width = 64;
    settings.height = 64;
    MovieWriter writer(settings);
    try {
        writer.start();
        FAIL() << "start succeeded";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.kind(), RecorderError::Kind::writerFailed);
        EXPECT_NE(std::string(error.what()).find("The video file couldn't be written: "), std::string::npos);
    }
    EXPECT_EQ(writer.status(), MovieWriter::Status::failed);
    EXPECT_THROW(writer.finish().get(), RecorderError);
}

}  // namespace
}  // namespace kivo
