// A writer killed with SIGKILL in the middle of a take leaves a work movie
// that the remuxer turns into a playable MP4 holding every complete fragment.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "MediaFixtures.h"
#include "doubles/ChildProcess.h"
#include "doubles/TempDir.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/Remuxer.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

constexpr int kFrames = 300;          // 5 s at 60 fps; key frames (and fragments) every 2 s
constexpr double kLiveSeconds = 4.4;  // killed 0.4 s after the key frame at 4 s (a busy machine)

// Fragments the file holds so far: each starts with a "moof" box.
int fragmentsIn(const std::filesystem::path& movie) {
    std::ifstream in(movie, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (size_t at = bytes.find("moof"); at != std::string::npos; at = bytes.find("moof", at + 4)) ++count;
    return count;
}

}  // namespace

// The child of KilledWriterLeavesARemuxableMovie: writes five seconds into
// the movie it is given, and once the fragments of 0-2 s and 2-4 s are in
// the file, says so and waits to be killed, never finishing the movie.
KIVO_TEST_CHILD(MovieWriterUntilKilled) {
    const std::filesystem::path path = argument;
    test::FixtureShape shape;
    MovieWriter::Settings settings;
    settings.url = path;
    settings.width = 320;
    settings.height = 240;
    settings.averageBitRate = 1'000'000;
    settings.audioTracks = {"system", "mic"};
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    for (int i = 0; i < kFrames; ++i) {
        writer.appendVideo(test::codedFrame(320, 240, test::frameColour(i / 60), MediaTime{i, 60}));
        for (int track = 0; track < 2; ++track)
            writer.appendAudio(track, test::tone(440, int64_t(i) * 800, 800, MediaTime{int64_t(i) * 800, 48000}));
    }
    for (int i = 0; i < 600 && fragmentsIn(path) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fragmentsIn(path) < 2) return 1;
    std::ofstream(path.string() + ".ready") << "ready";
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 0;
}

// The child of LiveKillKeepsEveryFragmentClosedBeforeIt: records 720p
// at 60 frames a second in real time, as a take does, until 4.4 s and the
// second fragment is in the file, then says so (with the file's size then)
// and waits to be killed.
KIVO_TEST_CHILD(MovieWriterLiveUntilKilled) {
    const std::filesystem::path path = argument;
    MovieWriter::Settings settings;
    settings.url = path;
    settings.width = 1280;
    settings.height = 720;
    settings.averageBitRate = 6'000'000;
    settings.realTime = true;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    const auto start = std::chrono::steady_clock::now();
    // On a loaded machine the encoder may drop pictures that waited past its
    // lag bound, the key frame due at 4 s among them: the pictures go on
    // until a later one closes the second fragment, so what is checked is
    // that the live writer closes fragments, not the machine's speed (the
    // take's own kill tests measure the loss under load).
    for (int i = 0; i < 60 * 60; ++i) {
        if (i >= int(kLiveSeconds * 60) && i % 6 == 0 && fragmentsIn(path) >= 2) break;
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1'000'000 / 60));
        writer.appendVideo(test::codedFrame(1280, 720, test::frameColour(i / 60), MediaTime{i, 60}));
    }
    if (fragmentsIn(path) < 2) return 1;
    std::ofstream(path.string() + ".ready") << std::filesystem::file_size(path);
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 0;
}

namespace {

// Starts this program again as the child `name` on the movie, waits for its
// ".ready" file and kills it.
void runAndKillChild(const std::filesystem::path& work, const std::string& name) {
    pid_t child = test::startChild(name, work.string());
    ASSERT_GT(child, 0);
    auto ready = std::filesystem::path(work.string() + ".ready");
    for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool childReady = std::filesystem::exists(ready);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(childReady) << "the child never finished writing";
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(MovieWriterCrash, KilledWriterLeavesARemuxableMovie) {
    test::TempDir dir;
    auto work = dir / ".take.recording.mov";
    runAndKillChild(work, "MovieWriterUntilKilled");
    if (HasFatalFailure()) return;

    auto final = dir / "take.mp4";
    Remuxer::remux(work, final);
    MediaAsset asset = MediaAsset::open(final);
    // The fragments that closed at the key frames of 2 s and 4 s are complete;
    // the last second was still in memory. The sound of the last fragment may
    // run ahead of its picture when the video encoder trails under load.
    EXPECT_GE(asset.duration().seconds(), 4.0 - 1.0 / 60);
    ASSERT_TRUE(asset.firstTrack(MediaTrack::Kind::video));
    EXPECT_NEAR(asset.firstTrack(MediaTrack::Kind::video)->timeRange.duration.seconds(), 4.0, 1.0 / 60);
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].name, "system");
    EXPECT_EQ(audio[1].name, "mic");
    // Sound that reached the muxer after a fragment was cut goes into the next
    // one, lost here; the muxer holds no track back for another beyond a
    // quarter second, so under load the sound may end somewhat before 4 s.
    for (const MediaTrack& track : audio) EXPECT_GT(track.timeRange.duration.seconds(), 2.0);
    auto reader = TrackReader::firstOfKind(final, MediaTrack::Kind::video);
    int frames = 0;
    while (auto frame = reader.nextVideoFrame()) {
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(frames / 60))) << frames;
        ++frames;
    }
    EXPECT_EQ(frames, 240);
}

TEST(MovieWriterCrash, LiveKillKeepsEveryFragmentClosedBeforeIt) {
    test::TempDir dir;
    auto work = dir / ".take.recording.mov";
    runAndKillChild(work, "MovieWriterLiveUntilKilled");
    if (HasFatalFailure()) return;
    // What the two fragments held when the child said they were there.
    uintmax_t readyBytes = 0;
    std::ifstream(work.string() + ".ready") >> readyBytes;
    std::filesystem::copy_file(work, dir / "ready.mov");
    std::filesystem::resize_file(dir / "ready.mov", readyBytes);
    Remuxer::remux(dir / "ready.mov", dir / "ready.mp4");
    const double ready = MediaAsset::open(dir / "ready.mp4").duration().seconds();
    auto final = dir / "take.mp4";
    Remuxer::remux(work, final);
    const double kept = MediaAsset::open(final).duration().seconds();
    RecordProperty("keptSeconds", std::to_string(kept));
    std::cout << "two fragments held " << ready << " s; after the kill " << kept << " s\n";
    // The complete fragments on the disk before the kill are all kept: the
    // second one ends at a key frame at least 2 s after the first, whatever
    // pictures a busy machine dropped before it.
    EXPECT_GE(kept, ready - 1e-3);
    EXPECT_GE(kept, 2.0);
}

}  // namespace
}  // namespace kivo
