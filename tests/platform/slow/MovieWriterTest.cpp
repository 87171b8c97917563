#include "platform/media/MovieWriter.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/RecorderError.h"
#include "platform/ThisProcess.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

TEST(MovieWriter, RoundTripKeepsSizeFramesDurationAndNamedAudioTracks) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.frames = 150;
    shape.audioTracks = {"system", "mic"};
    test::writeFixture(dir / "take.mov", shape);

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
    // Only a full queue drops here: a picture that took in the queue is
    // never too late, however slow the machine (or a sanitized build).
    settings.maxLagSeconds = 3600;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    // Made beforehand, so the burst below is far faster than any conversion.
    std::vector<VideoFrame> frames;
    for (int i = 0; i < 40; ++i) frames.push_back(test::solidFrame(640, 360, test::frameColour(i), MediaTime{i, 60}));
    int taken = 0, notReady = 0;
    // The input queue fills, later frames drop.
    for (VideoFrame& frame : frames) {
        if (!writer.isReadyForMoreMediaData(MovieWriter::videoInput)) ++notReady;
        if (writer.appendVideo(std::move(frame))) ++taken;
    }
    EXPECT_LT(taken, 40);
    EXPECT_GT(notReady, 0);
    EXPECT_FALSE(writer.isReadyForMoreMediaData(3));  // no such audio track
    EXPECT_EQ(writer.droppedVideoFrames(), 40 - taken);
    writer.finish().get();
    EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
    EXPECT_EQ(writer.writtenVideoFrames(), taken);
}

// Appends 18 frames at 60 a second (0.3 s) while the encoder stalls on its
// first frame until the last one was offered. With `waitForRoom` each frame
// first waits for the input queue to have room, so a converter slowed down by
// a busy machine is not taken for queues too shallow; a minute without room
// means there would never be any while the encoder stalls.
struct StallResult {
    int taken = 0;
    int64_t dropped = 0, written = 0;
    int framesInMovie = 0;
};
StallResult appendThroughAStall(const std::filesystem::path& url, int encodeQueueCapacity, bool waitForRoom) {
    MovieWriter::Settings settings;
    settings.url = url;
    settings.width = 320;
    settings.height = 240;
    settings.videoQueueCapacity = 6;
    settings.encodeQueueCapacity = encodeQueueCapacity;
    auto offered = std::make_shared<std::atomic<bool>>(false);
    settings.testEncoderStall = [offered] {
        while (!*offered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    settings.maxLagSeconds = 60;  // the queue's depth alone absorbs the stall
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    StallResult result;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 18; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::microseconds(16667);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (waitForRoom && !writer.isReadyForMoreVideo() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (writer.appendVideo(test::codedFrame(320, 240, test::frameColour(i), MediaTime{i, 60}))) ++result.taken;
    }
    *offered = true;
    writer.finish().get();
    EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
    result.dropped = writer.droppedVideoFrames();
    result.written = writer.writtenVideoFrames();
    auto reader = TrackReader::firstOfKind(url, MediaTrack::Kind::video);
    while (auto frame = reader.nextVideoFrame()) {
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(result.framesInMovie)))
            << result.framesInMovie;
        ++result.framesInMovie;
    }
    return result;
}

TEST(MovieWriter, ConvertedFramesRideOutAnEncoderStallWithoutDrops) {
    test::TempDir dir;
    StallResult deep = appendThroughAStall(dir / "deep.mov", 30, true);
    EXPECT_EQ(deep.taken, 18);
    EXPECT_EQ(deep.dropped, 0);
    EXPECT_EQ(deep.written, 18);
    EXPECT_EQ(deep.framesInMovie, 18);

    // With room for a single converted frame only the input queue (6) and the
    // frames in hand are left to absorb the same stall: later frames drop.
    StallResult shallow = appendThroughAStall(dir / "shallow.mov", 1, false);
    EXPECT_GT(shallow.dropped, 0);
    EXPECT_LE(shallow.taken, 6 + 2);
    EXPECT_EQ(shallow.taken + shallow.dropped, 18);
    EXPECT_EQ(shallow.written, shallow.taken);
    EXPECT_EQ(shallow.framesInMovie, shallow.taken);
}

// A real-time writer whose encoder stalls for 2 s on its first picture while
// pictures keep coming for 3 s: those that waited past the limit are dropped
// and counted rather than encoded late, and the movie goes on with recent ones.
TEST(MovieWriter, RealTimePicturesThatWaitedTooLongAreDroppedNotEncodedLate) {
    test::TempDir dir;
    MovieWriter::Settings settings;
    settings.url = dir / "late.mov";
    settings.width = 320;
    settings.height = 240;
    settings.maxLagSeconds = 0.5;
    settings.testEncoderStall = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    const auto start = std::chrono::steady_clock::now();
    int appended = 0;
    for (auto next = start; next - start < std::chrono::seconds(3); next += std::chrono::microseconds(16667)) {
        std::this_thread::sleep_until(next);
        VideoFrame frame = test::codedFrame(320, 240, test::frameColour(appended), MediaTime::zero());
        // Stamped as it is appended: the stamp says from when it waits.
        frame.time =
            MediaTime::fromSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        writer.appendVideo(std::move(frame));
        ++appended;
    }
    writer.finish().get();
    EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
    EXPECT_GT(writer.lateVideoFrames(), 0);
    EXPECT_EQ(writer.writtenVideoFrames() + writer.droppedVideoFrames(), appended);
    std::vector<double> times;
    auto reader = TrackReader::firstOfKind(settings.url, Kind::video);
    while (auto frame = reader.nextVideoFrame()) times.push_back(frame->time.seconds());
    EXPECT_EQ(int64_t(times.size()), writer.writtenVideoFrames());
    // The stall ended 2 s after the first append at the earliest: whatever
    // came before 1.5 s had waited too long by then.
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times[1], 2.0 - settings.maxLagSeconds - 0.05);
}

// A repeat of the last picture (a still screen's) shows that picture: as
// converted for it, or converted afresh when that frame never was (it waited
// too long behind a stalled encoder), never the one before it.
TEST(MovieWriter, RepeatsShowTheLastAppendedPicture) {
    for (bool lastDroppedLate : {false, true}) {
        SCOPED_TRACE(lastDroppedLate ? "the frame before the repeat dropped late" : "every frame encoded");
        test::TempDir dir;
        MovieWriter::Settings settings;
        settings.url = dir / "repeat.mov";
        settings.width = 320;
        settings.height = 240;
        // The first picture reaches the encoder well within it on a loaded
        // machine, even in a sanitized build; the second waits past it.
        settings.maxLagSeconds = 0.5;
        // The second frame waits for the encoder's room unconverted.
        settings.encodeQueueCapacity = 1;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        if (lastDroppedLate) settings.testEncoderStall = [released] { released.wait(); };
        MovieWriter writer(settings);
        writer.start();
        writer.startSession(MediaTime::zero());
        const VideoFrame first = test::codedFrame(320, 240, test::frameColour(0), MediaTime{0, 60});
        const VideoFrame second = test::codedFrame(320, 240, test::frameColour(1), MediaTime{1, 60});
        ASSERT_TRUE(writer.appendVideo(first));
        const auto appended = std::chrono::steady_clock::now();
        ASSERT_TRUE(writer.appendVideo(second));
        if (lastDroppedLate) {
            // The second frame waits behind the stalled first until it is too old.
            test::spinUntil(
                [&] { return std::chrono::steady_clock::now() - appended > std::chrono::milliseconds(1000); });
            release.set_value();
            ASSERT_TRUE(test::spinUntil([&] { return writer.lateVideoFrames() == 1; }));
        }
        VideoFrame again = second;
        again.time = MediaTime{2, 60};
        ASSERT_TRUE(writer.appendVideo(again, true));
        writer.finish(MediaTime{3, 60}).get();
        ASSERT_EQ(writer.status(), MovieWriter::Status::completed);

        std::vector<test::Rgb> colours;
        auto reader = TrackReader::firstOfKind(settings.url, Kind::video);
        while (auto frame = reader.nextVideoFrame()) colours.push_back(test::blockColour(*frame));
        ASSERT_EQ(colours.size(), lastDroppedLate ? 2u : 3u);
        EXPECT_TRUE(test::near(colours.front(), test::frameColour(0)));
        EXPECT_TRUE(test::near(colours.back(), test::frameColour(1)));
    }
}

TEST(MovieWriter, CancelDuringAnEncoderStallStopsBothStages) {
    test::TempDir dir;
    MovieWriter::Settings settings;
    settings.url = dir / "cancel.mov";
    settings.width = 320;
    settings.height = 240;
    settings.encodeQueueCapacity = 1;
    settings.testEncoderStall = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
    {
        MovieWriter writer(settings);
        writer.start();
        writer.startSession(MediaTime::zero());
        // The converter ends up waiting for the stalled encoder.
        for (int i = 0; i < 10; ++i)
            writer.appendVideo(test::codedFrame(320, 240, test::frameColour(i), MediaTime{i, 60}));
        writer.cancel();
        EXPECT_EQ(writer.status(), MovieWriter::Status::cancelled);
        EXPECT_FALSE(writer.isReadyForMoreMediaData(MovieWriter::videoInput));
        EXPECT_THROW(writer.finish().get(), RecorderError);
    }  // both stages join here
    EXPECT_TRUE(std::filesystem::exists(settings.url));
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

// The niceness of each of this process's threads, by thread ID.
std::map<int, int> threadNiceness() {
    std::map<int, int> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        // After the name: the state is field 3, the niceness field 19.
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19) found[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return found;
}

// An off-line writer opens its encoder so that the encoder's own threads
// yield to what feeds them (five steps nicer than the caller, as nice as a
// thread can be at most); the caller keeps its niceness, and a live writer's
// encoder keeps the caller's. No thread of either runs less nice than the
// caller. A caller already at the nicest level sees no difference: its
// threads can be no nicer than it is.
TEST(MovieWriter, AnOfflineEncodersThreadsRunNicerThanItsCaller) {
    test::TempDir dir;
    const int mine = getpriority(PRIO_PROCESS, id_t(gettid()));
    const int lowered = std::min(mine + 5, 19);
    for (bool realTime : {false, true}) {
        MovieWriter::Settings settings;
        settings.url = dir / (realTime ? "live.mov" : "export.mov");
        settings.width = 640;
        settings.height = 480;
        settings.realTime = realTime;
        settings.allowFrameReordering = !realTime;
        settings.encoderYields = true;
        const std::map<int, int> before = threadNiceness();
        MovieWriter writer(settings);
        writer.start();
        int started = 0, nicer = 0;
        for (const auto& [thread, niceness] : threadNiceness()) {
            if (before.contains(thread)) continue;
            ++started;
            EXPECT_GE(niceness, mine) << "thread " << thread;
            if (niceness > mine) {
                EXPECT_EQ(niceness, lowered) << "thread " << thread;
                ++nicer;
            }
        }
        EXPECT_GT(started, 0);
        EXPECT_EQ(nicer > 0, !realTime && lowered > mine) << (realTime ? "live" : "off line") << " at " << mine;
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), mine);
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 10; ++i)
            writer.appendVideo(test::solidFrame(640, 480, test::frameColour(i), MediaTime{i, 30}));
        writer.finish(MediaTime{10, 30}).get();
        EXPECT_EQ(MediaAsset::open(settings.url).tracks(MediaTrack::Kind::video).size(), 1u);
    }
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

namespace kivo {
namespace {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

TEST(MovieWriter, EveryVideoCodecKeepsFramesAndColours) {
    struct Case {
        MovieWriter::VideoCodec codec;
        std::string name, tag;
    };
    for (const Case& c :
         {Case{MovieWriter::VideoCodec::h264, "h264", "avc1"}, Case{MovieWriter::VideoCodec::hevc, "hevc", "hvc1"},
          Case{MovieWriter::VideoCodec::prores4444, "prores", "ap4h"}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        MovieWriter::Settings settings;
        settings.url = dir / "clip.mov";
        settings.codec = c.codec;
        settings.width = 320;
        settings.height = 240;
        settings.realTime = false;
        MovieWriter writer(settings);
        writer.start();
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 20; ++i)
            writer.appendVideo(test::codedFrame(320, 240, test::frameColour(i), MediaTime{i, 30}));
        writer.finish().get();
        // ProRes has no place in MP4; its copy stays a QuickTime movie.
        auto copy = dir / (c.name == "prores" ? "copy.mov" : "copy.mp4");
        Remuxer::remux(settings.url, copy);
        for (const auto& file : {settings.url, copy}) {
            auto video = MediaAsset::open(file).firstTrack(MediaTrack::Kind::video);
            ASSERT_TRUE(video);
            EXPECT_EQ(video->codec, c.name);
            std::string tags = commandOutput("ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 '" +
                                             file.string() + "'");
            EXPECT_EQ(tags.substr(0, 4), c.tag) << file;
            auto reader = TrackReader::firstOfKind(file, MediaTrack::Kind::video);
            int n = 0;
            while (auto frame = reader.nextVideoFrame()) {
                EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(n))) << n;
                ++n;
            }
            EXPECT_EQ(n, 20);
        }
    }
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// Peak level of a track between two times.
double peak(const std::filesystem::path& movie, int trackID, TimeRange range) {
    TrackReader reader(movie, trackID, range);
    double level = 0;
    while (auto buffer = reader.nextAudio())
        for (float v : buffer->samples) level = std::max(level, double(std::abs(v)));
    return level;
}

// A small movie with one "mic" track, written as fast as it is fed.
MovieWriter::Settings micMovie(const std::filesystem::path& url) {
    MovieWriter::Settings settings;
    settings.url = url;
    settings.width = 64;
    settings.height = 64;
    settings.audioTracks = {"mic"};
    settings.realTime = false;
    return settings;
}

TEST(MovieWriter, AudioGapsStaySilentAndLaterSoundKeepsItsTime) {
    test::TempDir dir;
    const MovieWriter::Settings settings = micMovie(dir / "gap.mov");
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime{100, 1});
    for (int i = 0; i < 120; ++i)
        writer.appendVideo(test::codedFrame(64, 64, test::frameColour(i), MediaTime{100, 1} + MediaTime{i, 60}));
    // Sound for the first second, nothing for half a second (a dropped stretch),
    // then sound again; the last buffer overlaps its predecessor by 100 ms, more
    // than clock jitter, so the overlap is cut.
    for (int64_t at : {0, 24000, 72000, 96000 - 4800})
        writer.appendAudio(0, test::tone(440, at, 24000, MediaTime{100, 1} + MediaTime{at, 48000}));
    writer.finish(MediaTime{102, 1}).get();

    auto file = settings.url;
    EXPECT_GT(peak(file, 2, TimeRange({1, 10}, {8, 10})), 0.25);
    EXPECT_LT(peak(file, 2, TimeRange({105, 100}, {40, 100})), 0.01);
    EXPECT_GT(peak(file, 2, TimeRange({155, 100}, {40, 100})), 0.25);
    // The movie lasts to the end of the last sample, past the end time given.
    EXPECT_NEAR(MediaAsset::open(file).duration().seconds(), 115200 / 48000.0, 0.001);
}

// A source clock that jumps (a suspended computer, a server that re-stamps)
// is a discontinuity, not a gap: the sound goes on where it was instead of
// an hour of silence being made up, and nothing after the jump is lost.
TEST(MovieWriter, AudioStampJumpsAreDiscontinuitiesNotGaps) {
    struct Row {
        const char* name;
        int halfSecondsBefore;  // sound before the jump
        int64_t jumpSeconds;
    };
    const Row rows[] = {
        {"an hour ahead", 2, 3600},
        {"back by more than the longest gap", 24, -11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::TempDir dir;
        const MovieWriter::Settings settings = micMovie(dir / "jump.mov");
        MovieWriter writer(settings);
        writer.start();
        const MediaTime start{100, 1};
        writer.startSession(start);
        for (int i = 0; i < 60; ++i)
            writer.appendVideo(test::codedFrame(64, 64, test::frameColour(i), start + MediaTime{i, 60}));
        int64_t at = 0;
        for (int i = 0; i < r.halfSecondsBefore; ++i, at += 24000)
            writer.appendAudio(0, test::tone(440, at, 24000, start + MediaTime{at, 48000}));
        // A second of sound stamped after the jump.
        for (int i = 0; i < 2; ++i, at += 24000)
            writer.appendAudio(0,
                               test::tone(440, at, 24000, start + MediaTime{r.jumpSeconds, 1} + MediaTime{at, 48000}));
        writer.finish().get();
        EXPECT_EQ(writer.status(), MovieWriter::Status::completed);

        const double before = r.halfSecondsBefore / 2.0;
        auto audio = MediaAsset::open(settings.url).firstTrack(Kind::audio);
        ASSERT_TRUE(audio);
        EXPECT_NEAR(audio->timeRange.duration.seconds(), before + 1.0, 0.05);
        // The sound after the jump follows straight on.
        EXPECT_GT(peak(settings.url, 2, TimeRange(MediaTime::fromSeconds(before + 0.1), {8, 10})), 0.25);
    }
}

// Pictures and seconds of sound a copy of the unfinished movie holds now, as
// recovery would find it after a kill; zero when it holds no sample yet.
struct Held {
    int64_t frames = 0;
    double soundSeconds = 0;
};
Held heldInFile(const std::filesystem::path& movie) {
    test::TempDir scratch;
    std::filesystem::copy_file(movie, scratch / "copy.mov");
    try {
        Remuxer::remux(scratch / "copy.mov", scratch / "copy.mp4");
    } catch (const std::exception&) {
        return {};
    }
    Held held;
    auto reader = TrackReader::firstOfKind(scratch / "copy.mp4", Kind::video);
    while (reader.nextVideoFrame()) ++held.frames;
    if (auto audio = MediaAsset::open(scratch / "copy.mp4").firstTrack(Kind::audio))
        held.soundSeconds = audio->timeRange.duration.seconds();
    return held;
}

// A small take's settings: 320x240 pictures and one sound track, cut by
// time only every 10 s, so nothing is cut by time while a test runs.
MovieWriter::Settings smallTake(const std::filesystem::path& url) {
    MovieWriter::Settings settings;
    settings.url = url;
    settings.width = 320;
    settings.height = 240;
    settings.averageBitRate = 1'000'000;
    settings.audioTracks = {"system"};
    settings.fragmentSeconds = 10;
    return settings;
}

// A stop cuts the open fragment with what is encoded and writes what comes
// after it straight through, so that the unfinished file holds the sound and
// every picture but the last two (one still in the encoder, one waiting for
// the next to tell its length), without a finish.
TEST(MovieWriter, WriteThroughPutsWhatIsEncodedInTheFileBeforeTheFinish) {
    test::TempDir dir;
    const MovieWriter::Settings settings = smallTake(dir / "work.mov");
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    // One picture at a time, so the real-time writer takes each: a second of
    // pictures and sound, all within the first fragment.
    auto append = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(writer.appendVideo(test::codedFrame(320, 240, test::frameColour(i), MediaTime{i, 60})));
            ASSERT_TRUE(
                writer.appendAudio(0, test::tone(440, int64_t(i) * 800, 800, MediaTime{int64_t(i) * 800, 48000})));
            ASSERT_TRUE(test::spinUntil([&] { return writer.writtenVideoFrames() == i + 1; }, 60000));
        }
    };
    append(0, 30);
    if (HasFatalFailure()) return;
    writer.writeThrough().get();
    Held cut = heldInFile(settings.url);
    EXPECT_GE(cut.frames, 28);
    append(30, 60);
    if (HasFatalFailure()) return;
    // The sound goes on its own queue: wait for it to reach the file.
    Held later;
    test::spinUntil(
        [&] {
            later = heldInFile(settings.url);
            return later.frames >= 58 && later.soundSeconds >= 0.9;
        },
        30000);
    EXPECT_GE(later.frames, 58);
    EXPECT_GE(later.soundSeconds, 0.9);
    writer.finish().get();
    EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
    EXPECT_EQ(heldInFile(settings.url).frames, 60);
}

// A take's work movie puts each picture in the file as soon as the next one
// tells its length: a copy of the unfinished file, as a kill leaves it, holds
// every picture but the last two and the sound beside them, with no stop and
// no cut by time. Left to key frames and time, the file holds nothing yet.
TEST(MovieWriter, EachPictureClosesAFragmentSoTheUnfinishedFileHoldsAlmostAll) {
    for (bool eachPicture : {false, true}) {
        SCOPED_TRACE(eachPicture ? "each picture" : "key frames and time");
        test::TempDir dir;
        MovieWriter::Settings settings = smallTake(dir / "work.mov");
        settings.fragmentEachPicture = eachPicture;
        MovieWriter writer(settings);
        writer.start();
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(writer.appendVideo(test::codedFrame(320, 240, test::frameColour(i), MediaTime{i, 60})));
            ASSERT_TRUE(
                writer.appendAudio(0, test::tone(440, int64_t(i) * 800, 800, MediaTime{int64_t(i) * 800, 48000})));
            ASSERT_TRUE(test::spinUntil([&] { return writer.writtenVideoFrames() == i + 1; }, 60000));
        }
        const Held held = heldInFile(settings.url);
        if (eachPicture) {
            EXPECT_GE(held.frames, 28);
            EXPECT_GE(held.soundSeconds, 0.4);
        } else {
            EXPECT_EQ(held.frames, 0);
        }
        writer.finish().get();
        EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
        const Held finished = heldInFile(settings.url);
        EXPECT_EQ(finished.frames, 30);
        EXPECT_NEAR(finished.soundSeconds, 0.5, 0.03);
    }
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// The frames of the movie's video track that are key frames, by index.
std::vector<int> keyFrameIndices(const std::filesystem::path& movie) {
    std::string flags = commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                      movie.string() + "'");
    std::vector<int> keys;
    int index = 0;
    for (size_t at = 0; at < flags.size();) {
        size_t end = flags.find('\n', at);
        if (end == std::string::npos) end = flags.size();
        if (end > at) {
            if (flags[at] == 'K') keys.push_back(index);
            ++index;
        }
        at = end + 1;
    }
    return keys;
}

// A still screen in a live take: the same detailed picture again every half
// second, a key frame every 2 s. The picture is sparse next to the rate the
// writer aims at, which must not push the encoder towards lossless: each
// later key frame costs no more than the first.
TEST(MovieWriter, AStillLivePictureIsNotRefinedTowardsLossless) {
    test::TempDir dir;
    MovieWriter::Settings settings;
    settings.url = dir / "still.mov";
    settings.width = 640;
    settings.height = 360;
    settings.maxLagSeconds = 1e6;  // nothing dropped however slow the machine
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    VideoFrame picture = test::codedFrame(640, 360, test::frameColour(0), MediaTime::zero());
    uint32_t noise = 12345;
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.row(y);
        for (int x = 0; x < 4 * picture.width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[x] = uint8_t(row[x] / 2 + (noise >> 25));
        }
    }
    for (int i = 0; i < 20; ++i) {
        picture.time = MediaTime{i, 2};
        ASSERT_TRUE(writer.appendVideo(picture, i > 0));
        ASSERT_TRUE(test::spinUntil([&] { return writer.writtenVideoFrames() == i + 1; }, 60000));
    }
    writer.finish(MediaTime{20, 2}).get();
    ASSERT_EQ(writer.status(), MovieWriter::Status::completed);
    std::string packets =
        commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 '" +
                      settings.url.string() + "'");
    std::vector<long> keySizes;
    for (size_t at = 0; at < packets.size();) {
        size_t end = packets.find('\n', at);
        if (end == std::string::npos) end = packets.size();
        const std::string line = packets.substr(at, end - at);
        if (line.find('K') != std::string::npos) keySizes.push_back(std::stol(line));
        at = end + 1;
    }
    ASSERT_EQ(keySizes.size(), 5u) << packets;
    for (size_t k = 1; k < keySizes.size(); ++k) {
        EXPECT_LE(keySizes[k], keySizes[0] * 11 / 10) << "key frame " << k;
    }
}

// A live take's frames come a little early or late and the encoder hands a
// packet out only after the next frame: one key frame per interval, on the
// frame nearest its end, never two in a row.
TEST(MovieWriter, LiveFramesGetOneKeyFramePerIntervalAtItsEnd) {
    struct Case {
        const char* name;
        double framesPerSecond;  // how fast frames come; the writer expects 60
        double shiftSeconds;     // every frame after the first comes this much early (< 0: late)
        std::vector<int> keys;
    };
    for (const Case& c : {Case{"on time", 60, 0, {0, 120, 240}}, Case{"a little early", 60, 0.0004, {0, 120, 240}},
                          Case{"a little late", 60, -0.0004, {0, 120, 240}}, Case{"slower", 50, 0, {0, 100, 200}}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        MovieWriter::Settings settings;
        settings.url = dir / "live.mov";
        settings.width = 320;
        settings.height = 240;
        settings.maxLagSeconds = 1e6;  // nothing dropped however slow the machine
        MovieWriter writer(settings);
        writer.start();
        writer.startSession(MediaTime::zero());
        const int frames = int(std::lround(5 * c.framesPerSecond));
        for (int i = 0; i < frames; ++i) {
            double seconds = i / c.framesPerSecond - (i > 0 ? c.shiftSeconds : 0);
            MediaTime time(int64_t(std::llround(seconds * 1e6)), 1'000'000);
            ASSERT_TRUE(test::spinUntil([&] { return writer.isReadyForMoreVideo(); }));
            ASSERT_TRUE(writer.appendVideo(test::solidFrame(320, 240, test::frameColour(0), time))) << i;
        }
        writer.finish().get();
        EXPECT_EQ(keyFrameIndices(settings.url), c.keys);
    }
}

// Threads of this process now.
int threadCount() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Holds the calling thread (and the threads it starts) to its first allowed
// core until destroyed, as `taskset -c N` holds a process.
class OneCore {
public:
    OneCore() {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        held_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() { sched_setaffinity(0, sizeof before_, &before_); }
    bool held() const { return held_; }

private:
    cpu_set_t before_;
    bool held_ = false;
};

TEST(MovieWriter, LiveWriterSizesItsThreadsFromTheCoresItMayUse) {
    test::TempDir dir;
    OneCore one;
    ASSERT_TRUE(one.held());
    EXPECT_EQ(ThisProcess::allowedCores(), 1);
    MovieWriter::Settings settings;
    settings.url = dir / "one core.mov";
    settings.width = 1920;
    settings.height = 1080;
    settings.audioTracks = {"system"};
    // One core converts a 1080p picture slowly in a sanitized build: no
    // picture may count as late here.
    settings.maxLagSeconds = 3600;
    const int before = threadCount();
    MovieWriter writer(settings);
    writer.start();
    // Its four queues (picture, sound, conversion, fragment cut) and nothing
    // more: one core gets neither conversion bands nor encoder slices.
    EXPECT_LE(threadCount() - before, 4);
    writer.startSession(MediaTime::zero());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(test::spinUntil([&] { return writer.isReadyForMoreVideo(); }));
        ASSERT_TRUE(writer.appendVideo(test::solidFrame(1920, 1080, test::frameColour(i), MediaTime{i, 60})));
    }
    writer.finish().get();
    EXPECT_EQ(writer.writtenVideoFrames(), 3);
}

}  // namespace
}  // namespace kivo
