// A writer killed with SIGKILL in the middle of a take leaves a work movie
// that the remuxer turns into a playable MP4 holding every complete fragment.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/Remuxer.h"
#include "platform/media/TrackReader.h"

extern char** environ;

namespace kivo {
namespace {

constexpr const char* kChildVariable = "KIVO_CRASH_CHILD_MOVIE";
constexpr int kFrames = 300;  // 5 s at 60 fps; key frames (and fragments) every 2 s

// Runs only inside the child process that the test below starts: writes five
// seconds and then waits to be killed, never finishing the movie.
TEST(MovieWriterCrash, ChildWritesUntilKilled) {
    const char* path = std::getenv(kChildVariable);
    if (!path) GTEST_SKIP() << "runs as the child of KilledWriterLeavesARemuxableMovie";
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
    std::this_thread::sleep_for(std::chrono::seconds(1));  // let the encoders catch up
    std::ofstream(std::string(path) + ".ready") << "ready";
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

// Starts this program again running only `childTest` with the movie's path in
// the environment, waits for its ".ready" file and kills it.
void runAndKillChild(const std::filesystem::path& work, const std::string& childTest) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=MovieWriterCrash." + childTest;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + work.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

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
    runAndKillChild(work, "ChildWritesUntilKilled");
    if (HasFatalFailure()) return;

    auto final = dir / "take.mp4";
    Remuxer::remux(work, final);
    MediaAsset asset = MediaAsset::open(final);
    // The fragments that closed at the key frames of 2 s and 4 s are complete;
    // the last second was still in memory.
    EXPECT_NEAR(asset.duration().seconds(), 4.0, 1.0 / 60);
    ASSERT_TRUE(asset.firstTrack(MediaTrack::Kind::video));
    EXPECT_NEAR(asset.firstTrack(MediaTrack::Kind::video)->timeRange.duration.seconds(), 4.0, 1.0 / 60);
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].name, "system");
    EXPECT_EQ(audio[1].name, "mic");
    for (const MediaTrack& track : audio) EXPECT_GT(track.timeRange.duration.seconds(), 3.9);
    auto reader = TrackReader::firstOfKind(final, MediaTrack::Kind::video);
    int frames = 0;
    while (auto frame = reader.nextVideoFrame()) {
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(frames / 60))) << frames;
        ++frames;
    }
    EXPECT_EQ(frames, 240);
}

constexpr double kLiveSeconds = 4.4;  // killed 0.4 s after the key frame at 4 s (a busy machine)

// Inside the child of LiveKillLosesAtMostAFragmentAndAQuarterSecond: records
// 720p at 60 frames a second in real time, as a take does, then is killed
// at once.
TEST(MovieWriterCrash, ChildRecordsLiveUntilKilled) {
    const char* path = std::getenv(kChildVariable);
    if (!path) GTEST_SKIP() << "runs as the child of LiveKillLosesAtMostAFragmentAndAQuarterSecond";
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
    for (int i = 0; i < int(kLiveSeconds * 60); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1'000'000 / 60));
        writer.appendVideo(test::codedFrame(1280, 720, test::frameColour(i / 60), MediaTime{i, 60}));
    }
    std::ofstream(std::string(path) + ".ready") << "ready";
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

TEST(MovieWriterCrash, LiveKillLosesAtMostAFragmentAndAQuarterSecond) {
    test::TempDir dir;
    auto work = dir / ".take.recording.mov";
    runAndKillChild(work, "ChildRecordsLiveUntilKilled");
    if (HasFatalFailure()) return;
    auto final = dir / "take.mp4";
    Remuxer::remux(work, final);
    const double kept = MediaAsset::open(final).duration().seconds();
    const double lost = kLiveSeconds - kept;
    RecordProperty("lostSeconds", std::to_string(lost));
    std::cout << "killed at " << kLiveSeconds << " s, kept " << kept << " s, lost " << lost << " s\n";
    // The fragment that closed with the key frame at 4 s was out of the
    // encoder (which holds a fifth of a second) and on disk before the kill,
    // so the loss is the time since, well under a fragment and a quarter.
    EXPECT_GE(kept, 4.0 - 1.0 / 60);
    EXPECT_LE(lost, 2.0 + 0.25);
}

}  // namespace
}  // namespace kivo
