#include "render/AudioExtraction.h"
#include "render/SpeechDetection.h"
#include "render/VoiceCache.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/PcmFile.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/TrackReader.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// The spoken fixture of the "audio" check: words at 1.0 s and again after a
// two-second pause, over a quiet hiss, in a movie whose one audio track is
// the microphone.
class VoiceAndSpeechOfASpokenTake : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        QProcess script;
        script.start("bash", {QString(KIVO_TEST_DATA_DIR) + "/../scripts/audio-fixture.sh",
                              QString::fromStdString((folder_->path() / "fixture").string())});
        ASSERT_TRUE(script.waitForFinished(600000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // A fresh copy of the fixture movie, with no project folder yet: a movie
    // copied into the library gets one from the first file made for it.
    fs::path take(const std::string& name = "take.mp4") {
        fs::path path = dir_ / name;
        fs::copy_file(folder_->path() / "fixture" / "Test.mp4", path);
        return path;
    }

    static std::vector<double> levelsOf(const fs::path& movie, const fs::path& scratch) {
        MediaAsset asset = MediaAsset::open(movie);
        AudioExtraction::extractBlocking(*asset.firstTrack(MediaTrack::Kind::audio), asset, scratch);
        return AudioExtraction::rmsLevels(scratch, 0.05);
    }

    static int64_t decodedFrames(const fs::path& file) {
        TrackReader reader(file, MediaAsset::open(file).firstTrack(MediaTrack::Kind::audio)->trackID);
        int64_t frames = 0;
        while (auto buffer = reader.nextAudio()) frames += buffer->frameCount();
        return frames;
    }

    static test::TempDir* folder_;
    test::TempDir dir_;
};

test::TempDir* VoiceAndSpeechOfASpokenTake::folder_ = nullptr;

}  // namespace

TEST_F(VoiceAndSpeechOfASpokenTake, SpeechRegionsFindBothStretchesAndAreCachedForThisRecording) {
    const fs::path recording = take();
    ASSERT_FALSE(fs::exists(ProjectFiles::folder(recording)));
    auto regions = test::wait(SpeechDetection::speechRegions(recording, std::nullopt));
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_NEAR(regions[0].start, 1.0, 0.1);
    EXPECT_GT(regions[1].start - regions[0].end, 1.5);  // the pause separates them
    EXPECT_LT(regions[1].end, 8.5);

    const fs::path cache = ProjectFiles::folder(recording) / "speech.json";
    const auto bytes = AtomicFile::read(cache);
    ASSERT_TRUE(bytes) << "the regions weren't cached";
    Json::Value stored = Json::parse(*bytes);
    EXPECT_EQ(stored["version"], 1);
    ASSERT_EQ(stored["regions"].size(), 2u);
    EXPECT_DOUBLE_EQ(stored["regions"][1][0].get<double>(), regions[1].start);

    // Later calls read the cache: a marker put there comes back.
    stored["regions"] = Json::parse("[[0.5, 0.75]]");
    AtomicFile::write(cache, Json::compact(stored));
    EXPECT_EQ(SpeechDetection::speechRegionsBlocking(recording, nullptr), (std::vector<TimeSpan>{{0.5, 0.75}}));

    // The take is recorded again under the same name: detected anew.
    fs::last_write_time(recording, fs::last_write_time(recording) + std::chrono::seconds(5));
    EXPECT_EQ(SpeechDetection::speechRegionsBlocking(recording, nullptr), regions);

    // A microphone track that starts two seconds into the movie: regions in
    // the recording's time.
    const fs::path late = dir_ / "late.mp4";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(recording.string()), "-itsoffset", "2", "-i",
                            QString::fromStdString(recording.string()), "-map", "0:v", "-map", "1:a", "-c", "copy",
                            QString::fromStdString(late.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(600000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    auto shifted = SpeechDetection::speechRegionsBlocking(late, nullptr);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_NEAR(shifted[0].start, regions[0].start + 2, 0.06);
    EXPECT_NEAR(shifted[1].end, regions[1].end + 2, 0.06);

    // A log without a microphone and a movie with one audio track: the only
    // track is taken. A missing movie: nothing, and nothing cached.
    EXPECT_TRUE(SpeechDetection::speechRegionsBlocking(dir_ / "gone.mp4", nullptr).empty());
    EXPECT_FALSE(fs::exists(ProjectFiles::folder(dir_ / "gone.mp4") / "speech.json"));
}

TEST_F(VoiceAndSpeechOfASpokenTake, PreparedVoiceKeepsLengthAndTimingAndReportsProgress) {
    const fs::path recording = take();
    ASSERT_FALSE(fs::exists(ProjectFiles::folder(recording)));
    for (VoiceStyle style : {VoiceStyle{true, false, 1.0}, VoiceStyle{false, true, 0.6}}) {
        std::vector<double> reports;
        auto file = test::wait(
            VoiceCache::prepareVoice(recording, style, std::nullopt, [&](double f) { reports.push_back(f); }));
        ASSERT_TRUE(file) << style.key();
        EXPECT_EQ(file->filename(), "voice-" + style.key() + ".m4a");
        EXPECT_EQ(VoiceCache::processedVoice(recording, style), file);

        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front(), 0.1);
        EXPECT_EQ(reports.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_LE(reports.size(), 60u);

        MediaAsset asset = MediaAsset::open(*file);
        ASSERT_EQ(asset.tracks().size(), 1u);
        EXPECT_EQ(asset.tracks()[0].codec, "aac");
        EXPECT_EQ(asset.tracks()[0].channels, 1);
        EXPECT_EQ(asset.tracks()[0].sampleRateHz, 48000);

        // As many frames as the microphone track, and the speech starts in
        // the same 50 ms window as before.
        auto before = levelsOf(recording, dir_ / "before.caf");
        EXPECT_NEAR(double(decodedFrames(*file)), double(PcmFileReader(dir_ / "before.caf").frames()), 1.0);
        auto after = levelsOf(*file, dir_ / "after.caf");
        auto onset = [](const std::vector<double>& levels) {
            return std::find_if(levels.begin(), levels.end(), [](double v) { return v > -40; }) - levels.begin();
        };
        EXPECT_NEAR(double(onset(after)), double(onset(before)), 1.0) << style.key();
    }
    // Only the last style's file stays.
    EXPECT_FALSE(fs::exists(VoiceCache::voiceFile(recording, {true, false, 1.0})));
}

TEST_F(VoiceAndSpeechOfASpokenTake, AFinishedRunKeepsItsFileAndRemovesOtherStyles) {
    const fs::path recording = take();
    const fs::path project = ProjectFiles::ensureFolder(recording);
    for (const char* name : {"voice-v1-e0-i60.m4a", "voice-v1-e0-i100.m4a", ".voice-v1-e0-i60-1234ABCD.m4a",
                             ".voice-v1-e1-i0-5678ABCD.m4a", "music-1.m4a"})
        std::ofstream(project / name) << "old";
    const VoiceStyle style{true, false, 1.0};
    auto file = VoiceCache::prepareVoiceBlocking(recording, style, nullptr);
    ASSERT_TRUE(file);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(project)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Another style's work file is not pruned; this style's leftover is gone.
    EXPECT_EQ(left, (std::vector<std::string>{".voice-v1-e0-i60-1234ABCD.m4a", "music-1.m4a", "voice-v1-e1-i0.m4a",
                                              "voice-v1-e1-i0.m4a.json"}));
}

// A cached voice damaged after it was made (here: cut short) is made again
// by the next preparation instead of being handed to the composition.
TEST_F(VoiceAndSpeechOfASpokenTake, ADamagedCachedVoiceIsMadeAgain) {
    const fs::path recording = take();
    const VoiceStyle style{true, false, 1.0};
    auto file = VoiceCache::prepareVoiceBlocking(recording, style, nullptr);
    ASSERT_TRUE(file);
    const auto whole = fs::file_size(*file);
    fs::resize_file(*file, whole / 3);

    EXPECT_EQ(VoiceCache::processedVoice(recording, style), std::nullopt);
    bool worked = false;
    auto again = VoiceCache::prepareVoiceBlocking(recording, style, nullptr, [&](double) { worked = true; });
    EXPECT_EQ(again, file);
    EXPECT_TRUE(worked) << "the damaged file was returned as it was";
    EXPECT_EQ(fs::file_size(*file), whole);
    EXPECT_EQ(VoiceCache::processedVoice(recording, style), file);
}

// An encode that fails on the cached voice has it made again, once, and runs
// again; one that keeps failing on it is told without the cache file's name
// (it means nothing to the user); a failure of anything else passes as it is.
TEST_F(VoiceAndSpeechOfASpokenTake, ReadingThatFailsOnTheCachedVoiceMakesItAgainOnce) {
    const fs::path recording = take();
    const VoiceStyle style{true, false, 1.0};
    const auto file = VoiceCache::prepareVoiceBlocking(recording, style, nullptr);
    ASSERT_TRUE(file);
    const std::function<void()> onTheVoice = [&] { throw MovieEndedEarly(*file, MediaTime{1, 1}); };
    const std::function<void()> onTheMovie = [] { throw MediaError("The movie \"take.mp4\" couldn't be read."); };
    const struct {
        const char* what;
        int failures;
        std::function<void()> fail;
        std::optional<std::string> error;
        int reads;
        bool madeAgain;
    } rows[] = {
        {"fails once on the voice", 1, onTheVoice, std::nullopt, 2, true},
        {"keeps failing on the voice", 99, onTheVoice,
         "The video file couldn't be written: the cleaned-up voice couldn't be read", 2, true},
        {"fails on the movie", 99, onTheMovie, "The movie \"take.mp4\" couldn't be read.", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto before = fs::last_write_time(*file);
        int reads = 0;
        std::optional<std::string> error;
        try {
            VoiceCache::whileReading(recording, style, nullptr, [&] {
                if (++reads <= row.failures) row.fail();
            });
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(reads, row.reads);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(fs::last_write_time(*file) != before, row.madeAgain);
        EXPECT_EQ(VoiceCache::processedVoice(recording, style), file);
    }
}

TEST_F(VoiceAndSpeechOfASpokenTake, OverlappingPreparationsTakeTurnsAndShareTheWork) {
    const fs::path recording = take();
    const VoiceStyle style{true, true, 1.0};
    std::atomic<int> reporting{0};
    auto run = [&](VoiceStyle voice) {
        auto reported = std::make_shared<std::atomic<bool>>(false);
        auto task = VoiceCache::prepareVoice(recording, voice, std::nullopt, [reported, &reporting](double) {
            if (!reported->exchange(true)) ++reporting;
        });
        return task;
    };
    auto first = run(style);
    auto second = run(style);
    auto a = test::wait(std::move(first));
    auto b = test::wait(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // One of them did the work; the other waited and found the file.
    EXPECT_EQ(reporting.load(), 1);
    EXPECT_GT(fs::file_size(*a), 1000u);

    // The recording changes: the next preparation works again.
    fs::last_write_time(recording, fs::last_write_time(recording) + std::chrono::seconds(5));
    EXPECT_EQ(VoiceCache::processedVoice(recording, style), std::nullopt);
    auto again = test::wait(run(style));
    EXPECT_EQ(again, a);
    EXPECT_EQ(reporting.load(), 2);
}
