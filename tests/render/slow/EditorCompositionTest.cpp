/*
 * Builds compositions from edit projects over recordings generated with ffmpeg, and checks track
 * pieces, the video instruction and audio volumes against times worked out by hand. The fixture
 * writes a ten-second take with two audio tracks before each test, and most tests hand it to the
 * blocking maker through one helper with shared settings. Camera and music files go into the
 * take's project folder before the build that is to pick them up. The last test also reads the
 * composition back, comparing streamed frames with frames composed singly. An ffmpeg program must
 * be on the path.
 */
#include "render/EditorComposition.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "doubles/CompositionPieces.h"
#include "doubles/TempDir.h"
#include "model/ProjectFiles.h"
#include "platform/RecorderError.h"
#include "platform/media/CompositionReader.h"
#include "platform/slow/MediaFixtures.h"
#include "render/EditorCompositor.h"
#include "render/RenderAssets.h"
#include "render/RenderFixtures.h"
#include "render/RenderSettings.h"
#include "render/SpeechDetection.h"
#include "render/VoiceCache.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

using test::expectPieces;
using test::Piece;
using test::s600;

// A sine as a WAV file of exactly `seconds` (sample-exact length).
void writeTone(const std::filesystem::path& file, double seconds) {
    // The time limit is in milliseconds, so ten minutes. A failed assertion here leaves only this
    // function: the calling test is marked as failed but runs on.
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QString("sine=frequency=330:sample_rate=48000:duration=%1").arg(seconds), "-c:a", "pcm_s16le",
                       QString::fromStdString(file.string())});
    ASSERT_TRUE(p.waitForFinished(600000));
    ASSERT_EQ(p.exitCode(), 0);
}

// Holds the take and the render settings that the tests share, set up afresh for each one, so
// files a test adds beside the take do not reach the next.
class EditorCompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of the audio names is the order of the tracks in the file: the tests expect
        // the picture as track 1, "system" as 2 and "mic" as 3.
        test::FixtureShape shape;
        shape.fps = 30;
        shape.frames = 300;  // 10 s
        shape.audioTracks = {"system", "mic"};
        test::writeFixture(recording, shape);
        std::filesystem::create_directories(ProjectFiles::folder(recording));
        // The height of 360 gives the 640 x 360 canvas that the video composition is later checked
        // for, larger than the 320 x 240 picture.
        settings = std::make_shared<RenderSettings>(
            RenderSnapshot::make(EditProject::make(10), nullptr, 360, QSizeF(320, 240), 10, RenderAssets::empty()));
    }

    // Takes start, end and speed, with start and end in seconds of the source. The default
    // segments are cleared first, so an empty list means an edit with nothing in it. The ID comes
    // from the start time, so two segments with the same start would share one.
    EditProject projectOf(std::vector<std::tuple<double, double, double>> segments) {
        EditProject p = EditProject::make(10);
        p.segments.clear();
        for (auto [start, end, speed] : segments)
            p.segments.push_back({"ID" + std::to_string(start), start, end, speed});
        return p;
    }

    // Without a log the builder gets no track names, which the volume test relies on.
    EditorComposition build(const EditProject& project, const EventLog* log = nullptr, int fps = 30) {
        return EditorComposition::makeBlocking(recording, project, log, settings, fps);
    }

    // Members are initialised in this order and `recording` is built from `dir`, so the directory
    // has to be declared first.
    test::TempDir dir;
    std::filesystem::path recording = dir / "take.mov";
    std::shared_ptr<RenderSettings> settings;
};

TEST_F(EditorCompositionTest, SegmentsAreCutAndRetimedOnEveryTrack) {
    struct Case {
        const char* what;
        std::vector<std::tuple<double, double, double>> segments;
        std::vector<Piece> pieces;
        double length;
    };
    // A piece is source start and end, then output start and end. In the first case the segment
    // from 5 to 15 is cut at the take's end of 10, and its 5 seconds at speed 2 last 2.5. In the
    // third the segment from 11 to 12 drops out without leaving a gap, so the next one starts at
    // output second 1.
    const Case cases[] = {
        {"past the end, at speed 2", {{5, 15, 2}}, {{5, 10, 0, 2.5}}, 2.5},
        {"half speed", {{1, 5, 0.5}}, {{1, 5, 0, 8}}, 8},
        {"outside the video, then repeated source time",
         {{0, 1, 1}, {11, 12, 1}, {0.5, 1.5, 1}},
         {{0, 1, 0, 1}, {0.5, 1.5, 1, 2}},
         2},
        {"none", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorComposition e = build(projectOf(c.segments));
        // The count holds for the empty edit too: its tracks exist without pieces.
        ASSERT_EQ(e.composition.tracks().size(), 3u);  // screen, system, mic
        for (const CompositionTrack& t : e.composition.tracks()) expectPieces(t, c.pieces);
        EXPECT_EQ(e.composition.duration(), s600(c.length));
        // One instruction spans the whole output, however many segments there are; for the empty
        // edit its range has no length.
        ASSERT_EQ(e.videoComposition.instructions.size(), 1u);
        EXPECT_EQ(e.videoComposition.instructions[0]->timeRange, TimeRange(MediaTime::zero(), s600(c.length)));
    }
}

TEST_F(EditorCompositionTest, VideoCompositionDrawsAtTheCanvasWithTheEditorsCompositor) {
    // The take has 30 frames a second, so asking for 60 shows that the frame duration follows the
    // request and not the source.
    EditorComposition e = build(projectOf({{0, 10, 1}}), nullptr, 60);
    EXPECT_EQ(e.videoComposition.renderWidth, 640);
    EXPECT_EQ(e.videoComposition.renderHeight, 360);
    EXPECT_EQ(e.videoComposition.frameDuration, (MediaTime{1, 60}));
    auto instruction = std::dynamic_pointer_cast<const EditorInstruction>(e.videoComposition.instructions[0]);
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->screenTrack, 1);
    EXPECT_FALSE(instruction->cameraTrack);
    // Compares the shared pointers: the instruction must refer to the very settings object passed
    // in, not to an equal copy.
    EXPECT_EQ(instruction->settings, settings);
    EXPECT_TRUE(std::dynamic_pointer_cast<EditorCompositor>(e.videoComposition.compositor));
}

TEST_F(EditorCompositionTest, VolumesFollowTheLoggedTrackNames) {
    EditProject project = projectOf({{0, 10, 1}});
    project.micVolume = 0.25;
    project.systemVolume = 0.5;
    EventLog log;
    log.audioTracks = {"system", "mic"};
    struct Case {
        const char* what;
        const EventLog* log;
        std::vector<float> volumes;
    };
    // Without a log nothing says which track is the microphone, so both stay at full volume
    // although the project sets 0.25 and 0.5.
    for (Case c : {Case{"named", &log, {0.5f, 0.25f}}, Case{"no log", nullptr, {1.0f, 1.0f}}}) {
        SCOPED_TRACE(c.what);
        EditorComposition e = build(project, c.log);
        ASSERT_EQ(e.audioMix.inputParameters.size(), c.volumes.size());
        for (size_t i = 0; i < c.volumes.size(); ++i) {
            // The picture has track 1, so the audio tracks count from 2. The volumes compare
            // exactly because 0.25, 0.5 and 1 have exact float values.
            EXPECT_EQ(e.audioMix.inputParameters[i].trackID(), int(i) + 2);
            EXPECT_EQ(e.audioMix.inputParameters[i].volume(s600(3)), c.volumes[i]);
        }
    }
}

TEST_F(EditorCompositionTest, CameraSidecarFillsOnlyWhereItOverlaps) {
    test::FixtureShape camera;
    camera.fps = 30;
    camera.frames = 90;  // 3 s
    test::writeFixture(ProjectFiles::folder(recording) / "camera.mov", camera);
    EditorComposition e = build(projectOf({{2, 4, 1}, {6, 8, 1}}));
    auto instruction = std::dynamic_pointer_cast<const EditorInstruction>(e.videoComposition.instructions[0]);
    ASSERT_TRUE(instruction->cameraTrack);
    EXPECT_EQ(instruction->requiredSourceTrackIDs, (std::vector<int>{1, 2}));
    // The camera ends at 3 s, so the segment from 2 to 4 gets it for its first second only and the
    // one from 6 to 8 not at all. The output still lasts the full 4 seconds.
    expectPieces(*e.composition.track(*instruction->cameraTrack), {{2, 3, 0, 1}});
    EXPECT_EQ(e.composition.duration(), s600(4));
}

TEST_F(EditorCompositionTest, MusicIsLaidFromTheSongStartAndShapedByItsEnvelope) {
    const auto folder = ProjectFiles::folder(recording);
    // The two short songs sit on either side of the shortest length accepted: 0.51 s is laid, 0.5
    // s is left out.
    writeTone(folder / "music-long.wav", 4);
    writeTone(folder / "music-half.wav", 0.5);
    writeTone(folder / "music-just.wav", 0.51);
    struct Case {
        const char* file;
        bool loop;
        std::vector<Piece> pieces;  // source seconds of the song, output seconds
    };
    // Ten seconds of output take the looped 4 s song twice in full and then its first 2 seconds.
    // Without the loop the track ends after one pass.
    const Case cases[] = {
        {"music-long.wav", true, {{0, 4, 0, 4}, {0, 4, 4, 8}, {0, 2, 8, 10}}},
        {"music-long.wav", false, {{0, 4, 0, 4}}},
        {"music-just.wav", false, {{0, 0.51, 0, 0.51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.loop ? " looped" : ""));
        EditProject project = projectOf({{0, 10, 1}});
        project.music = MusicTrack{};
        project.music->file = c.file;
        project.music->loop = c.loop;
        project.music->duck = false;
        EditorComposition e = build(project);
        // Music comes last, after the picture and the take's two audio tracks, so it has ID 4 and
        // the last of the three mix parameters.
        ASSERT_EQ(e.composition.tracks().size(), 4u);
        expectPieces(e.composition.tracks().back(), c.pieces);
        ASSERT_EQ(e.audioMix.inputParameters.size(), 3u);
        const AudioMixInputParameters& music = e.audioMix.inputParameters.back();
        EXPECT_EQ(music.trackID(), 4);
        // With ducking off no speech regions are needed, hence the empty list. The check for an
        // empty envelope keeps the loop over its keys from passing without comparing anything.
        auto envelope = project.music->envelope(10, {});
        ASSERT_FALSE(envelope.empty());
        for (const auto& key : envelope) EXPECT_NEAR(music.volume(s600(key.t)), key.volume, 1e-4) << key.t;
    }
    // 0.5 s is too short; an empty edit still gets the music track, without pieces.
    EditProject tooShort = projectOf({{0, 10, 1}});
    tooShort.music = MusicTrack{};
    tooShort.music->file = "music-half.wav";
    EXPECT_EQ(build(tooShort).composition.tracks().size(), 3u);
    EditProject empty = projectOf({});
    empty.music = MusicTrack{};
    empty.music->file = "music-long.wav";
    empty.music->duck = false;
    EditorComposition e = build(empty);
    ASSERT_EQ(e.composition.tracks().size(), 4u);
    EXPECT_TRUE(e.composition.tracks().back().edits().empty());
    EXPECT_EQ(e.audioMix.inputParameters.size(), 3u);
}

TEST_F(EditorCompositionTest, DuckingFollowsTheSpeechRegionsInOutputTime) {
    // A take whose microphone talks (a warbling tone) for 1.5 s out of every 3.
    const auto talk = dir / "talk.mov";
    QProcess ffmpeg;
    // The third input sounds while t modulo 3 is below 1.5: from 0 to 1.5, 3 to 4.5, 6 to 7.5 and
    // 9 to 10. Its commas are escaped because a bare comma separates filters. The maps put the
    // steady tone before the talking one, matching the order of names in the log below.
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=320x240:rate=30:duration=10",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=220:sample_rate=48000:duration=10",
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc=0.4*sin(2*PI*300*t)*sin(2*PI*3*t)*lt(mod(t\\,3)\\,1.5):s=48000:d=10",
                            "-map",
                            "0",
                            "-map",
                            "1",
                            "-map",
                            "2",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-c:a",
                            "aac",
                            QString::fromStdString(talk.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(600000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    std::filesystem::create_directories(ProjectFiles::folder(talk));
    writeTone(ProjectFiles::folder(talk) / "music-long.wav", 4);
    EventLog log;
    log.audioTracks = {"system", "mic"};
    // The first segment lasts 2 seconds and the second (10 - 4) / 2 = 3, which gives the 5 seconds
    // passed to the envelope. Talk from 6 to 7.5 in the take is therefore heard from 2 + (6 - 4) /
    // 2 = 3 to 3.75.
    EditProject project = projectOf({{0, 2, 1}, {4, 10, 2}});
    project.music = MusicTrack{};
    project.music->file = "music-long.wav";
    project.music->duck = true;
    std::vector<TimeSpan> speech = SpeechDetection::speechRegionsBlocking(talk, &log);
    ASSERT_FALSE(speech.empty());
    // Speech is detected in the take's time, while the envelope works in output time, so the
    // regions are mapped through the segments first.
    auto envelope = project.music->envelope(5, project.outputRegions(speech));
    // Calls the maker directly because the fixture's helper is tied to the plain recording.
    EditorComposition e = EditorComposition::makeBlocking(talk, project, &log, settings, 30);
    const AudioMixInputParameters& music = e.audioMix.inputParameters.back();
    ASSERT_EQ(music.trackID(), 4);
    for (const auto& key : envelope) EXPECT_NEAR(music.volume(s600(key.t)), key.volume, 1e-4) << key.t;
    // Ducked below the set volume somewhere while the microphone talks.
    float lowest = 1;
    // The keys alone would also match an envelope that stays flat, so the output is sampled every
    // 0.05 s for a real dip.
    for (double t = 0; t < 5; t += 0.05) lowest = std::min(lowest, music.volume(MediaTime::fromSeconds(t, 600)));
    EXPECT_LT(lowest, float(project.music->volume) - 0.01f);
}

TEST_F(EditorCompositionTest, TheCleanedUpVoiceStandsInForTheMicrophone) {
    EventLog log;
    log.audioTracks = {"system", "mic"};
    EditProject project = projectOf({{1, 3, 1}});
    project.voice.enhance = true;
    // The cleaned-up voice is prepared before the build, and the path returned here is the one the
    // microphone track must then read.
    auto voice = VoiceCache::prepareVoiceBlocking(recording, project.voice, &log);
    ASSERT_TRUE(voice);
    EditorComposition e = build(project, &log);
    ASSERT_EQ(e.composition.tracks().size(), 3u);
    const CompositionTrack& mic = e.composition.tracks()[2];
    ASSERT_EQ(mic.edits().size(), 1u);
    EXPECT_EQ(mic.edits()[0].source, *voice);
    // The voice file keeps the take's timeline: the segment starting at 1 s is cut from second 1
    // of it, just as it would be from the recording. The system track goes on reading the take
    // itself.
    EXPECT_EQ(mic.edits()[0].sourceRange.start, s600(1));
    EXPECT_EQ(e.composition.tracks()[1].edits()[0].source, recording);
}

TEST_F(EditorCompositionTest, RecordingsThatCannotBeEditedFail) {
    // A sound file opens but has no picture, which gives an error with a message of its own; a
    // file that does not exist raises MediaError instead.
    writeTone(dir / "sound.wav", 1);
    try {
        EditorComposition::makeBlocking(dir / "sound.wav", projectOf({{0, 1, 1}}), nullptr, settings, 30);
        FAIL() << "no error";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.message(), "the recording has no video");
    }
    EXPECT_THROW(EditorComposition::makeBlocking(dir / "gone.mov", projectOf({{0, 1, 1}}), nullptr, settings, 30),
                 MediaError);
    EXPECT_THROW(build(projectOf({{0, 1, 0}})), RecorderError);  // a speed of 0 cannot be laid out
}

// A frame shows its decoded picture drawn over in place where the reader
// holds that picture alone, saving a copy. A picture shown twice (30 fps
// exported at 60) must still be drawn into at most once: every streamed
// frame is the very frame composed on its own.
TEST_F(EditorCompositionTest, FramesDrawnIntoTheirPicturesAreTheFramesComposedAlone) {
    EventLog log = test::plainLog(10, 320, 240);
    // The pointer moves with every source frame, for example to (40, 190) at i = 100, so
    // consecutive frames differ and a pointer left over from an earlier drawing would show up in
    // the comparison.
    for (int i = 0; i < 300; ++i)
        log.events.push_back(
            test::event(i / 30.0, EventLog::Event::Kind::move, 20 + (i * 3) % 280, 30 + (i * 7) % 180));
    const EditProject project = test::bareProject(10);
    RenderAssets assets;
    assets.arrow = test::blockCursor({8, 12}, {0, 0}, QColor(250, 250, 30));
    // The fixture's settings render at 640 x 360; these render at the recording's own 320 x 240,
    // the size the sample loops below run over.
    auto atItsSize =
        std::make_shared<RenderSettings>(RenderSnapshot::make(project, &log, 240, QSizeF(320, 240), 10, assets));
    auto sample = [](const VideoFrame& f, int plane, int x, int y) {
        return plane == 0 ? f.row(y)[x]
                          : f.chroma[plane - 1][size_t(y) * size_t(f.chromaBytesPerRow[plane - 1]) + size_t(x)];
    };
    for (const auto& [fps, late] : {std::pair{30, false}, {60, false}, {30, true}, {60, true}}) {
        SCOPED_TRACE(std::to_string(fps) + (late ? " fps, composed late" : " fps"));
        const EditorComposition e = EditorComposition::makeBlocking(recording, project, &log, atItsSize, fps);
        VideoComposition video = e.videoComposition;
        video.compositor = std::make_shared<EditorCompositor>(EditorCompositor::Output::yuv420);
        CompositionReader::Options options;
        options.composeLate = late;
        // One reader streams the frames in order, with the composing option under test. The other
        // is asked for single times and supplies the frame to compare with.
        CompositionReader streamed(e.composition, video, e.audioMix, options);
        CompositionReader alone(e.composition, video);
        int frames = 0, drawnInto = 0, differing = 0;
        while (auto frame = streamed.nextVideoFrame()) {
            ++frames;
            drawnInto += frame->decoded != nullptr;
            const VideoFrame want = alone.frame(frame->time);
            ASSERT_EQ(frame->format, VideoFrame::Format::yuv420);
            ASSERT_EQ(want.format, VideoFrame::Format::yuv420);
            bool same = true;
            // The loops stop at the first differing sample, so a frame counts once however much of
            // it is wrong, and only the first three are reported.
            for (int plane = 0; plane < 3 && same; ++plane) {
                const int k = plane ? 2 : 1;
                for (int y = 0; y < 240 / k && same; ++y)
                    for (int x = 0; x < 320 / k && same; ++x)
                        same = sample(*frame, plane, x, y) == sample(want, plane, x, y);
            }
            if (!same && ++differing <= 3) ADD_FAILURE() << "frame at " << frame->time.seconds() << " s differs";
        }
        // At 60 frames a second this is 600 frames from 300 recorded pictures, so pictures are
        // shown twice, the case where drawing in place could go wrong.
        EXPECT_EQ(frames, 10 * fps);
        EXPECT_EQ(differing, 0);
        EXPECT_GT(drawnInto, 0);  // the path under test was taken
    }
}

}  // namespace
}  // namespace kivo
