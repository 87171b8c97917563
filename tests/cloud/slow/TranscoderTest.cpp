// The upload transcoder on real movies.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stop_token>

#include "MediaFixtures.h"
#include "cloud/Transcoder.h"
#include "cloud/TusUploader.h"
#include "doubles/TempDir.h"
#include "platform/RecorderError.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/VideoInfo.h"

using namespace kivo;

namespace {

// Whether "moov" comes before "mdat" in the first 64 KiB.
bool indexFirst(const std::filesystem::path& file) {
    // Looks for the two names as plain bytes without parsing the file's structure. A file shorter
    // than 64 KiB ends the read early, so the buffer is cut to the bytes really read. If "moov" is
    // found and "mdat" is not, the media data starts later and the answer is true; without "moov"
    // it is false.
    std::ifstream in(file, std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    const auto moov = head.find("moov"), mdat = head.find("mdat");
    return moov != std::string::npos && (mdat == std::string::npos || moov < mdat);
}

// A new directory for each test lets the names repeat between tests, and means that a listing
// shows just what the running test left behind.
class TranscoderTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(TranscoderTest, MakesAFastStartCopyOfTheProfileSizeAndTheSourceLength) {
    // Larger than the 720p box, so the copy is scaled down.
    const auto source = dir / "source.mp4";
    // The 720p box scales this by 1280/1440 = 8/9, and 810 x 8/9 is exactly 720, so the expected
    // size involves no rounding.
    test::makeMovie(source, 1440, 810, 1);
    const auto copy = dir / "copy.mp4";
    // The destination already exists, so this also checks that a finished copy replaces an older
    // file.
    std::ofstream(copy) << "an older copy";
    std::vector<double> progress;
    Transcoder::transcodeBlocking(source, copy, UploadProfile::hd720, [&](double f) { progress.push_back(f); });
    const VideoInfo info = VideoInfo::read(copy);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    // The lengths may differ slightly because audio and video end on frames of different length;
    // 0.1 s is three pictures at 30 per second.
    EXPECT_NEAR(info.duration, VideoInfo::read(source).duration, 0.1);
    EXPECT_TRUE(indexFirst(copy));
    const auto asset = MediaAsset::open(copy);
    EXPECT_EQ(asset.tracks(MediaTrack::Kind::audio).size(), 1u);
    EXPECT_EQ(asset.firstTrack(MediaTrack::Kind::video)->codec, "h264");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    // 1.0 is kept for the finished copy: all reports before the last stay at 0.99 or below, so a
    // caller may take 1.0 as done.
    for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i], 0.99);
}

TEST_F(TranscoderTest, SourcesWithoutAudioOrVideo) {
    const auto silent = dir / "silent.mp4";
    test::makeMovie(silent, 640, 480, 1, {}, false);
    // The 4K box is larger than 640x480 and the picture is not enlarged, hence the width of 640
    // below. An empty progress callback is accepted.
    Transcoder::transcodeBlocking(silent, dir / "copy.mp4", UploadProfile::uhd4k, {});
    const auto asset = MediaAsset::open(dir / "copy.mp4");
    EXPECT_TRUE(asset.tracks(MediaTrack::Kind::audio).empty());
    EXPECT_EQ(asset.firstTrack(MediaTrack::Kind::video)->width, 640);

    const auto audioOnly = dir / "audio.m4a";
    test::run("ffmpeg -y -f lavfi -i sine=duration=1 -c:a aac '" + audioOnly.string() + "'");
    try {
        Transcoder::transcodeBlocking(audioOnly, dir / "none.mp4", UploadProfile::hd720, {});
        FAIL() << "a movie without video was transcoded";
    } catch (const RecorderError& e) {
        EXPECT_STREQ(e.what(), "The video file couldn't be written: the recording has no video");
    }
    // The refusal must not leave an empty or partial file at the destination.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.mp4"));
}

TEST_F(TranscoderTest, AStoppedTranscodeLeavesNoFile) {
    const auto source = dir / "source.mp4";
    test::makeMovie(source, 640, 360, 2);
    std::stop_source stop;
    EXPECT_THROW(Transcoder::transcodeBlocking(
                     source, dir / "copy.mp4", UploadProfile::hd720,
                     [&](double f) {
                         // The stop is requested from inside the progress callback, so it arrives
                         // while the work is certainly under way. Later calls may ask again, which
                         // has no effect.
                         if (f > 0.2) stop.request_stop();
                     },
                     stop.get_token()),
                 UploadCancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.mp4"));
}

// The copy is written beside the destination and put in place only once
// complete: a stopped or failed copy leaves the earlier one and nothing else.
TEST_F(TranscoderTest, AStoppedOrFailedCopyLeavesTheEarlierCopyAndNoWorkFile) {
    const auto source = dir / "source.mp4";
    test::makeMovie(source, 640, 360, 2);
    const auto unreadable = dir / "unreadable.mp4";
    std::ofstream(unreadable) << "not a movie";
    // The first round stops a good source partway, the second fails on a source that is not a
    // movie. Both must leave the directory the same.
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped);
        const auto copy = dir / "copy.mp4";
        std::ofstream(copy) << "an older copy";
        std::stop_source stop;
        auto stopPartWay = [&](double f) {
            if (f > 0.2) stop.request_stop();
        };
        // A stop has its own exception type, which callers can tell from a failure; for the
        // unreadable file any exception will do.
        if (stopped)
            EXPECT_THROW(
                Transcoder::transcodeBlocking(source, copy, UploadProfile::hd720, stopPartWay, stop.get_token()),
                UploadCancelled);
        else
            EXPECT_ANY_THROW(Transcoder::transcodeBlocking(unreadable, copy, UploadProfile::hd720, {}));
        std::ifstream in(copy);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "an older copy");
        std::vector<std::string> names;
        // Lists the whole directory rather than asking for one name, so a leftover work file shows
        // whatever it is called. The names are sorted because directory order is unspecified.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"copy.mp4", "source.mp4", "unreadable.mp4"}));
    }
}

}  // namespace
