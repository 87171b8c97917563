/*
 * Mixes the audio tracks of generated movies into an audio file and reads the result back. One
 * case checks the format, the length and the tones of the mix; the other checks that a failure
 * reports its reason and keeps the file already at the destination.
 */
#include "platform/media/AudioMixdown.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <cmath>
#include <fstream>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/RecorderError.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

TEST(AudioMixdown, MixesEveryAudioTrackIntoOneStereoAacTrack) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.frames = 120;
    shape.audioTracks = {"system", "mic"};  // 440 Hz and 880 Hz tones
    test::writeFixture(dir / "take.mov", shape);
    // The destination exists beforehand, so the mix has to replace it.
    std::ofstream(dir / "speech.m4a") << "an older file";

    QCoro::waitFor(AudioMixdown::mixAudio(dir / "take.mov", dir / "speech.m4a"));

    MediaAsset asset = MediaAsset::open(dir / "speech.m4a");
    ASSERT_EQ(asset.tracks().size(), 1u);
    const MediaTrack& track = asset.tracks()[0];
    EXPECT_EQ(track.codec, "aac");
    EXPECT_EQ(track.sampleRateHz, 48000);
    EXPECT_EQ(track.channels, 2);
    // The tolerance is 1440 samples, a little more than one AAC packet of 1024.
    EXPECT_NEAR(asset.duration().seconds(), 2.0, 0.03);
    // Both tones are in the mix: correlate a second of it with each.
    TrackReader reader(dir / "speech.m4a", 1, TimeRange({1, 2}, {1, 1}));
    double with440 = 0, with880 = 0, with660 = 0;
    // Reading starts half a second in, which is sample 24000 at 48000 Hz, so the sines follow the
    // file's own clock.
    int64_t n = 24000;
    while (auto buffer = reader.nextAudio()) {
        for (int64_t i = 0; i < buffer->frameCount(); ++i, ++n) {
            // Samples are interleaved in stereo, so this takes the first channel.
            double v = buffer->samples[size_t(i) * 2];
            with440 += v * std::sin(2 * M_PI * 440 * double(n) / 48000);
            with880 += v * std::sin(2 * M_PI * 880 * double(n) / 48000);
            with660 += v * std::sin(2 * M_PI * 660 * double(n) / 48000);
        }
    }
    // The sign depends on the phase the tone comes back with, so only the size counts.
    EXPECT_GT(std::abs(with440), 3000);  // 0.3 * 48000 / 2 = 7200 for a perfect copy
    EXPECT_GT(std::abs(with880), 3000);
    // No track holds 660 Hz. Over a whole second it cancels against both tones, which shows that
    // the sums above come from the tones and not from loudness.
    EXPECT_LT(std::abs(with660), 300);
}

TEST(AudioMixdown, MovieWithoutAudioFailsAndLeavesTheDestination) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.frames = 10;
    test::writeFixture(dir / "silent.mov", shape);
    std::ofstream(dir / "speech.m4a") << "kept";
    try {
        AudioMixdown::mixAudioBlocking(dir / "silent.mov", dir / "speech.m4a");
        FAIL() << "no error";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.kind(), RecorderError::Kind::writerFailed);
        EXPECT_STREQ(error.what(), "The video file couldn't be written: the recording has no audio");
    }
    // Four bytes are the length of "kept", so the failed mix didn't truncate the file.
    EXPECT_EQ(std::filesystem::file_size(dir / "speech.m4a"), 4u);
    // A source that can't be opened surfaces as a MediaError through the task, unlike the
    // RecorderError for a movie without audio.
    EXPECT_TRUE(test::isError<MediaError>(test::errorOf(AudioMixdown::mixAudio(dir / "gone.mov", dir / "speech.m4a"))));
}

}  // namespace
}  // namespace kivo
