/*
 * Encodes short generated movies and checks the results with ffprobe and ffmpeg, along with what
 * is left on disk. The fixture gives each test its own folder, source movie and compositor; edit()
 * builds a composition around that compositor, through which a test makes the render fail or
 * learns how far it has come. A test therefore sets the compositor up before it starts to encode.
 * The last test works across two processes: a child holds an export open while the parent runs the
 * start-up clean-up on the same folder.
 */
#include "render/VideoEncoder.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stop_token>
#include <thread>

#include "doubles/ChildProcess.h"
#include "doubles/TempDir.h"
#include "platform/RecorderError.h"
#include "platform/media/MovieEncoder.h"
#include "platform/slow/MediaFixtures.h"
#include "render/EditorComposition.h"
#include "render/EditorExport.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;
using Codec = VideoEncoder::Codec;

// Copies the screen frame; can fail at a time or wait for a stop.
class TestCompositor : public VideoCompositor {
public:
    VideoFrame startRequest(const CompositionRequest& request) override {
        // An invalid failAt, the default, switches this off. Otherwise the first request at or
        // after that time fails, before a buffer is asked for.
        if (failAt.isValid() && request.compositionTime >= failAt) throw MediaError("no render buffer");
        // Half a second into the output, not half of the edit. The cancelling test waits for this
        // flag, so its stop arrives while frames are still being drawn.
        if (request.compositionTime >= MediaTime{1, 2}) reachedHalf = true;
        // Needed even when the source frame is passed on, because the output's size and time are
        // read from it.
        auto out = request.newPixelBuffer();
        if (!out) throw MediaError("no render buffer");
        auto screen = request.sourceFrame(1);
        if (screen && screen->width == out->width && screen->height == out->height) {
            VideoFrame same = *screen;
            // The frame must carry the output time. Where the edit runs at double speed the two
            // differ: output 1.25 s shows the source at 1.5 s.
            same.time = out->time;
            return same;
        }
        return *out;
    }
    MediaTime failAt = MediaTime::invalid();
    // Atomic because the cancelling thread polls it while the encode sets it.
    std::atomic<bool> reachedHalf{false};
};

struct Probe {
    std::string videoCodec, videoTag, profile, frameRate;
    int width = 0, height = 0, audioStreams = 0;
    double duration = 0;
};

// Asks ffprobe for JSON with just the fields that Probe holds. If nothing usable is printed, the
// parse throws and the test fails there. Without a video stream the strings stay empty and the
// sizes zero.
Probe probe(const std::filesystem::path& file) {
    QProcess p;
    const QString entries =
        "stream=codec_type,codec_name,codec_tag_string,profile,width,height,avg_frame_rate:format=duration";
    p.start("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "json", QString::fromStdString(file.string())});
    p.waitForFinished(600000);
    auto json = nlohmann::json::parse(p.readAllStandardOutput().toStdString());
    Probe out;
    for (const auto& s : json["streams"]) {
        if (s["codec_type"] == "audio") ++out.audioStreams;
        if (s["codec_type"] != "video") continue;
        out.videoCodec = s["codec_name"];
        out.videoTag = s["codec_tag_string"];
        // The profile may be absent from a stream, so it is read with a default; the other fields
        // are expected to be there.
        out.profile = s.value("profile", "");
        out.frameRate = s["avg_frame_rate"];
        out.width = s["width"];
        out.height = s["height"];
    }
    // ffprobe writes the duration as a JSON string, not as a number.
    out.duration = std::stod(json["format"]["duration"].get<std::string>());
    return out;
}

// Decodes every packet; true when ffmpeg reports nothing wrong.
bool decodesToTheEnd(const std::filesystem::path& file) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-f", "null", "-"});
    p.waitForFinished(600000);
    // The exit code isn't enough, since ffmpeg can log a decoding error and still end with 0. At
    // the level "error" a good file prints nothing, so any text counts as a failure.
    return p.exitCode() == 0 && p.readAllStandardError().trimmed().isEmpty();
}

// GoogleTest makes a new fixture object for each test, so a failAt or a reachedHalf set in one
// test never reaches the next.
class VideoEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::FixtureShape shape;
        shape.frames = 120;  // 2 s, 320 x 240 at 60 fps
        shape.audioTracks = {"system", "mic"};
        test::writeFixture(movie, shape);
    }

    // The fixture's video and both audio tracks from `from` to 2 s, with the
    // second half of it at double speed.
    EditorComposition edit(bool withAudio = true, int fps = 30) {
        EditorComposition e;
        std::vector<int> sourceTracks = {1};
        if (withAudio) sourceTracks.insert(sourceTracks.end(), {2, 3});
        for (int id : sourceTracks) {
            CompositionTrack& t = e.composition.addTrack(id == 1 ? Kind::video : Kind::audio);
            // Source track IDs: 1 is the video, 2 and 3 are the audio tracks "system" and "mic".
            t.insert(movie, id, TimeRange(MediaTime::zero(), MediaTime{2, 1}), MediaTime::zero());
            // The range is a start and a length: the second from 1 s to 2 s is squeezed into half
            // a second, so the edit lasts 1 + 0.5 = 1.5 s.
            t.scale(TimeRange(MediaTime{1, 1}, MediaTime{1, 1}), MediaTime{1, 2});
        }
        e.videoComposition.renderWidth = 320;
        e.videoComposition.renderHeight = 240;
        e.videoComposition.frameDuration = MediaTime{1, fps};
        auto instruction = std::make_shared<VideoCompositionInstruction>();
        // Taken after the tracks are inserted and scaled, so that the one instruction covers the
        // final 1.5 s.
        instruction->timeRange = TimeRange(MediaTime::zero(), e.composition.duration());
        // The compositor asks for source frame 1, so that track has to be listed here.
        instruction->requiredSourceTrackIDs = {1};
        e.videoComposition.instructions = {instruction};
        // Shared with the fixture, so a test can change or watch the compositor after the edit is
        // built.
        e.videoComposition.compositor = compositor;
        // Plays track 3 at half volume from the start. It is added whether or not the edit has
        // audio tracks.
        AudioMixInputParameters half(3);
        half.setVolume(0.5f, MediaTime::zero());
        e.audioMix.inputParameters.push_back(half);
        return e;
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // encode begins. It is no movie, so contents() can tell at once whether it was replaced.
    void writeOldExport() { std::ofstream(out) << "an earlier export"; }
    std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Nothing but the fixture and the destination: no hidden work file left.
    void expectNoWorkFiles() {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "fixture.mov" || name == "out.mp4") << name;
        }
    }

    // Must stay the first member: movie and out are built from it.
    test::TempDir dir;
    std::filesystem::path movie = dir / "fixture.mov";
    std::filesystem::path out = dir / "out.mp4";
    std::shared_ptr<TestCompositor> compositor = std::make_shared<TestCompositor>();
};

TEST_F(VideoEncoderTest, WritesTheEditAsH264WithAacReplacingAnEarlierFile) {
    writeOldExport();
    std::vector<double> progress;
    VideoEncoder::encodeBlocking(edit(), {320, 240}, 1'000'000, Codec::h264, out,
                                 [&](double p) { progress.push_back(p); });
    Probe p = probe(out);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.profile, "High");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.frameRate, "30/1");
    EXPECT_NEAR(p.duration, 1.5, 0.05);  // 1 s plain + 1 s at double speed
    EXPECT_EQ(p.audioStreams, 1);        // the tracks are mixed into one
    EXPECT_TRUE(decodesToTheEnd(out));
    expectNoWorkFiles();

    // The last check below reads the report before the final one, so there must be two.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), 1.0);
    // 1.0 stands for a finished file: it comes once, at the end, and the reports before it stop at
    // 0.99.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress[progress.size() - 2], 0.99);
}

TEST_F(VideoEncoderTest, HevcIsTaggedHvc1AndAnOddSizeIsWrittenEven) {
    // The empty callback shows that progress reporting is optional.
    VideoEncoder::encodeBlocking(edit(false, 60), {319.6, 240.4}, 1'500'000, Codec::hevc, out, {});
    Probe p = probe(out);
    EXPECT_EQ(p.videoCodec, "hevc");
    EXPECT_EQ(p.videoTag, "hvc1");
    // Sizes go down to an even number, not to the nearest one: 319.6 becomes 318 although 320 is
    // closer, and 240.4 becomes 240.
    EXPECT_EQ(p.width, 318);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.frameRate, "60/1");
    EXPECT_EQ(p.audioStreams, 0);  // an edit without audio has a video track only
    EXPECT_TRUE(decodesToTheEnd(out));
}

TEST_F(VideoEncoderTest, AnEmptyEditReportsOnlyTheEnd) {
    EditorComposition empty = edit();
    // Only the tracks are replaced. The render size, the instruction and the audio mix of the full
    // edit stay as they were.
    empty.composition = Composition();
    empty.composition.addTrack(Kind::video);  // no segments: nothing to show
    std::vector<double> progress;
    VideoEncoder::encodeBlocking(empty, {320, 240}, 1'000'000, Codec::h264, out,
                                 [&](double p) { progress.push_back(p); });
    // With no frames to draw there is no progress in between, just the one final report.
    EXPECT_EQ(progress, std::vector<double>{1.0});
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(VideoEncoderTest, ACancelledRenderLeavesTheEarlierFileAndNoWorkFile) {
    writeOldExport();
    std::stop_source stop;
    std::thread canceller([&] {
        while (!compositor->reachedHalf) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.request_stop();
    });
    // EXPECT and not ASSERT, so that the join below runs even when this check fails; destroying a
    // thread that wasn't joined ends the whole program.
    EXPECT_THROW(VideoEncoder::encodeBlocking(edit(), {320, 240}, 1'000'000, Codec::h264, out, {}, stop.get_token()),
                 VideoEncoder::Cancelled);
    canceller.join();
    // The old text survives a render that had already drawn frames, so the new movie can't have
    // been written straight into the destination.
    EXPECT_EQ(contents(out), "an earlier export");
    expectNoWorkFiles();
}

TEST_F(VideoEncoderTest, AFailedRenderReportsTheReasonAndLeavesTheEarlierFile) {
    writeOldExport();
    // At 30 fps this is frame 10, since 10/30 = 1/3 s, so some frames are drawn before the
    // failure.
    compositor->failAt = MediaTime{1, 3};
    std::vector<double> progress;
    try {
        VideoEncoder::encodeBlocking(edit(), {320, 240}, 1'000'000, Codec::h264, out,
                                     [&](double p) { progress.push_back(p); });
        FAIL() << "no error";
    } catch (const RecorderError& e) {
        // The compositor's own MediaError comes out as a RecorderError, with its text kept after
        // the general message.
        EXPECT_STREQ(e.what(), "The video file couldn't be written: no render buffer");
    }
    // A failed export must never report 1.0, which would tell the caller that the file is
    // complete.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 0);
    EXPECT_EQ(contents(out), "an earlier export");
    expectNoWorkFiles();

    // A destination folder that does not exist fails before anything is drawn.
    compositor->failAt = MediaTime::invalid();
    EXPECT_THROW(VideoEncoder::encodeBlocking(edit(), {320, 240}, 1'000'000, Codec::h264, dir / "none" / "x.mp4", {}),
                 RecorderError);
}

// Pictures until told to finish: the export that still runs while another
// KIVO starts.
class WaitingSource : public MovieEncoder::Source {
public:
    explicit WaitingSource(std::filesystem::path finish) : finish_(std::move(finish)) {}
    bool hasAudio() const override { return false; }
    std::optional<VideoFrame> nextVideoFrame() override {
        // 30 pictures at 1/30 s each make the one second that the job gives as its duration. A
        // cancelled source ends the same way as one that has run out.
        if (cancelled_ || next_ >= 30) return std::nullopt;
        // Pauses after pictures 0 to 9 have been handed over, so the export is under way and stays
        // unfinished until the file appears or the source is cancelled.
        while (next_ == 10 && !std::filesystem::exists(finish_) && !cancelled_)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        VideoFrame frame = test::solidFrame(64, 48, test::frameColour(next_), MediaTime{next_, 30});
        ++next_;
        return frame;
    }
    void pumpAudio(const std::function<bool(AudioBuffer)>&) override {}
    void cancel() override { cancelled_ = true; }

private:
    std::filesystem::path finish_;
    // Atomic so that cancel() can come from another thread while nextVideoFrame() waits in its
    // loop.
    std::atomic<bool> cancelled_{false};
    int next_ = 0;
};

// Exports "Demo (edited).mp4" into the folder it is given, finishing once
// the file "finish" appears beside the folder.
KIVO_TEST_CHILD(ExportUntilTold) {
    const std::filesystem::path exports = argument;
    // The file lies beside the export folder, not in it, so it never shows up when the parent
    // lists that folder.
    WaitingSource source(exports.parent_path() / "finish");
    MovieEncoder::Job job;
    job.settings.url = exports / "Demo (edited).mp4";
    job.settings.width = 64;
    job.settings.height = 48;
    job.duration = MediaTime{1, 1};
    try {
        MovieEncoder::encode(source, std::move(job));
    } catch (const std::exception& e) {
        // The parent sees only the exit code, so the reason goes to the error output.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

// A KIVO started while another still exports (one quitting, say) clears up
// the leftovers of killed exports at its start: the running export's work
// file is not one of them, however long ago it was last written.
TEST(ExportWorkFile, AStartUpCleanUpLeavesTheWorkFileOfARunningExport) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path exports = dir / "Exports";
    fs::create_directories(exports);
    // Only the name is taken from VideoEncoder; the test writes the file itself, and no running
    // export stands behind it.
    const std::string killed = VideoEncoder::workFile(exports / "Demo (edited).mp4").filename().string();
    std::ofstream(exports / killed) << "left by a killed export";

    const pid_t exporting = test::startChild("ExportUntilTold", exports.string());
    ASSERT_GT(exporting, 0);
    // Lists the files whose names have the form of a work file, without the planted one. While the
    // child runs, that leaves its own work file.
    auto workFiles = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(exports))
            if (entry.path().filename() != killed && EditorExport::isLeftOverWorkFile(entry.path().filename().string()))
                names.insert(entry.path().filename().string());
        return names;
    };
    // At most 6000 waits of 10 ms, about a minute.
    for (int i = 0; i < 6000 && workFiles().empty(); ++i)  // a guard against a hang, not a measure
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(workFiles().empty()) << "the export never started";
    const std::set<std::string> running = workFiles();

    // Everything counts as written before this start.
    EditorExport::removeLeftOverWork(exports, fs::file_time_type::clock::now() + std::chrono::hours(1));
    // The cut-off lies an hour ahead, so both files count as old. This one going while the child's
    // stays shows that age alone doesn't decide.
    EXPECT_FALSE(fs::exists(exports / killed)) << "a killed export's work file stays";
    EXPECT_EQ(workFiles(), running) << "the running export's work file was taken for a leftover";

    // Lets the child go on. It must come after the checks above, which need the export to be still
    // running.
    std::ofstream(dir / "finish") << "";
    EXPECT_EQ(test::waitForChild(exporting, 120), 0) << "the export failed";
    EXPECT_TRUE(workFiles().empty());
    // Opening the movie under its final name shows that the export came through the clean-up
    // whole: 30 pictures at 30 fps, 1 s.
    EXPECT_NEAR(MediaAsset::open(exports / "Demo (edited).mp4").duration().seconds(), 1.0, 0.05);
}

}  // namespace
}  // namespace kivo
