#include "render/AudioExtraction.h"
#include "render/SpeechDetection.h"
#include "render/VoiceCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/PcmFile.h"
#include "platform/media/MovieWriter.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// 50 ms windows at -60 dB with loud stretches [first, last] at -20 dB.
std::vector<double> windows(int count, std::initializer_list<std::pair<int, int>> loud) {
    std::vector<double> levels(size_t(count), -60);
    for (auto [first, last] : loud)
        for (int i = first; i <= last; ++i) levels[size_t(i)] = -20;
    return levels;
}

void expectRegions(const std::vector<TimeSpan>& got, const std::vector<TimeSpan>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].start, want[i].start, 1e-9) << what;
        EXPECT_NEAR(got[i].end, want[i].end, 1e-9) << what;
    }
}

// What the caches note about the recording they were made from.
Json::Value sourceOf(const fs::path& recording) {
    return {{"size", int64_t(fs::file_size(recording))},
            {"modified", int64_t(fs::last_write_time(recording).time_since_epoch().count())},
            {"duration", 1.0}};
}

// A silent voice file of `seconds` as the clean-up writes it: AAC mono.
void writeVoice(const fs::path& file, double seconds) {
    MovieWriter writer(MovieWriter::Settings::audioFile(file, 128'000, 1));
    writer.start();
    writer.startSession(MediaTime::zero());
    AudioBuffer buffer;
    buffer.channels = 1;
    const auto frames = int64_t(seconds * AudioExtraction::sampleRate);
    buffer.samples.assign(size_t(frames), 0.0f);
    buffer.time = MediaTime{0, AudioExtraction::sampleRate};
    ASSERT_TRUE(writer.appendAudio(0, std::move(buffer)));
    writer.finish(MediaTime{frames, AudioExtraction::sampleRate}).get();
}

}  // namespace

TEST(VoiceAndSpeech, DetectSpeechJoinsLoudWindowsIntoRegions) {
    struct Row {
        const char* what;
        std::vector<double> levels;
        std::vector<TimeSpan> regions;
    } rows[] = {
        {"one stretch", windows(100, {{20, 39}}), {{1.0, 2.0}}},
        // Eleven quiet windows: the last starts exactly 0.5 s after the end.
        {"a pause of 0.55 s is bridged", windows(100, {{10, 19}, {31, 40}}), {{0.5, 2.05}}},
        {"a pause of 0.6 s splits", windows(100, {{10, 19}, {32, 41}}), {{0.5, 1.0}, {1.6, 2.1}}},
        {"one loud window is too short", windows(100, {{10, 10}}), {}},
        {"four are too short", windows(100, {{10, 13}}), {}},
        {"five are just long enough", windows(100, {{10, 14}}), {{0.5, 0.75}}},
        {"six make a region", windows(100, {{10, 15}}), {{0.5, 0.8}}},
        {"a region still open at the end closes there", windows(40, {{30, 39}}), {{1.5, 2.0}}},
        {"all quiet at -100 dB", std::vector<double>(100, -100), {}},
        {"nothing measured", {}, {}},
    };
    for (const Row& row : rows) expectRegions(SpeechDetection::detectSpeech(row.levels, 0.05), row.regions, row.what);

    // A loud floor raises the threshold to noise + 10 dB.
    std::vector<double> noisy(100, -40);
    for (int i = 20; i < 40; ++i) noisy[size_t(i)] = -32;  // under -30: not speech
    for (int i = 60; i < 80; ++i) noisy[size_t(i)] = -25;
    expectRegions(SpeechDetection::detectSpeech(noisy, 0.05), {{3.0, 4.0}}, "noisy floor");
    // A level that is not a number is never loud.
    auto holes = windows(100, {{20, 39}});
    holes[25] = std::nan("");
    expectRegions(SpeechDetection::detectSpeech(holes, 0.05), {{1.0, 2.0}}, "not a number inside speech");
}

TEST(VoiceAndSpeech, VoiceTrackIndexFollowsTheLog) {
    EventLog both;
    both.audioTracks = {"system", "mic"};
    EventLog systemOnly;
    systemOnly.audioTracks = {"system"};
    struct Row {
        const char* what;
        const EventLog* log;
        int tracks;
        std::optional<int> index;
    } rows[] = {
        {"mic second of two", &both, 2, 1},
        {"mic entry beyond the tracks present", &both, 1, 0},
        {"no log, one track", nullptr, 1, 0},
        {"no log, two tracks", nullptr, 2, std::nullopt},
        {"no mic in the log, two tracks", &systemOnly, 2, std::nullopt},
        {"no tracks", &both, 0, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(AudioExtraction::voiceTrackIndex(row.log, row.tracks), row.index) << row.what;
}

TEST(VoiceAndSpeech, LevelsPerFullWindow) {
    // 2.5 windows of a ±0.5 square wave: two levels of -6.02 dB, the partial
    // window dropped.
    std::vector<float> square(6000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 0.5f : -0.5f;
    auto levels = AudioExtraction::rmsLevels(square, 48000, 0.05);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 20 * std::log10(0.5), 1e-6);
    EXPECT_EQ(AudioExtraction::rmsLevels(std::vector<float>(4800, 0.0f), 48000, 0.05),
              (std::vector<double>{-100, -100}));
    EXPECT_TRUE(AudioExtraction::rmsLevels(std::vector<float>(2399, 0.5f), 48000, 0.05).empty());

    // From a file, across its read buffers, first channel only.
    test::TempDir dir;
    {
        PcmFileWriter out(dir / "a.caf", 48000, 2);
        std::vector<float> frames(2 * 50000);
        for (size_t i = 0; i < 50000; ++i) frames[2 * i] = i < 48000 ? 0.1f : 0.0f;  // right stays silent
        out.append(frames.data(), 50000);
        out.close();
    }
    auto fromFile = AudioExtraction::rmsLevels(dir / "a.caf", 0.05);
    ASSERT_EQ(fromFile.size(), 20u);
    for (double level : fromFile) EXPECT_NEAR(level, -20, 1e-4);
    EXPECT_TRUE(AudioExtraction::rmsLevels(dir / "missing.caf", 0.05).empty());
    auto gain = AudioExtraction::loudness(dir / "missing.caf");
    EXPECT_EQ(gain.gain, 0);
    EXPECT_EQ(gain.noise, -90);
}

TEST(VoiceAndSpeech, CachedVoiceCountsOnlyForTheRecordingItWasMadeFrom) {
    test::TempDir dir;
    const fs::path recording = dir / "take.mp4";
    std::ofstream(recording) << "a movie";
    const VoiceStyle style{true, false, 1.0};
    const fs::path voice = ProjectFiles::ensureFolder(recording) / "voice-v1-e1-i0.m4a";
    EXPECT_EQ(VoiceCache::voiceFile(recording, style), voice);
    writeVoice(voice, 1.0);

    // A file without its note comes from an older run: not trusted.
    EXPECT_EQ(VoiceCache::processedVoice(recording, style), std::nullopt);
    AtomicFile::write(voice.string() + ".json", Json::compact(sourceOf(recording)));
    EXPECT_EQ(VoiceCache::processedVoice(recording, style), voice);
    // Nothing to process: nothing, whatever lies there.
    EXPECT_EQ(VoiceCache::processedVoice(recording, {}), std::nullopt);
    EXPECT_EQ(VoiceCache::prepareVoiceBlocking(recording, {}, nullptr), std::nullopt);
    // A cached file for the style is returned without opening the recording
    // (which is no movie here) and without progress.
    bool reported = false;
    EXPECT_EQ(VoiceCache::prepareVoiceBlocking(recording, style, nullptr, [&](double) { reported = true; }), voice);
    EXPECT_FALSE(reported);

    // The take is recorded again under the same name.
    std::ofstream(recording) << "another, longer movie";
    EXPECT_EQ(VoiceCache::processedVoice(recording, style), std::nullopt);
    EXPECT_THROW(VoiceCache::prepareVoiceBlocking(recording, style, nullptr), MediaError);
}

// A voice file whose note matches the recording still has to be whole: one
// that does not open, or is not as long as the microphone track, is made
// again rather than trusted.
TEST(VoiceAndSpeech, DamagedCachedVoiceIsNotTrusted) {
    test::TempDir dir;
    const fs::path recording = dir / "take.mp4";
    std::ofstream(recording) << "a movie";
    const VoiceStyle style{true, false, 1.0};
    const fs::path voice = VoiceCache::voiceFile(recording, style);
    fs::create_directories(voice.parent_path());
    // The note says the microphone track was 1 s long and, as a run writes
    // it, how large the voice file was when it was put in place.
    auto note = [&](std::optional<int64_t> voiceBytes) {
        Json::Value v = sourceOf(recording);
        if (voiceBytes) v["voiceBytes"] = *voiceBytes;
        AtomicFile::write(voice.string() + ".json", Json::compact(v));
    };

    const std::pair<const char*, std::function<void()>> damages[] = {
        {"not audio, of the noted size",
         [&] {
             std::ofstream(voice, std::ios::trunc) << std::string(4000, 'x');
             note(4000);
         }},
        {"empty",
         [&] {
             std::ofstream(voice, std::ios::trunc);
             note(std::nullopt);
         }},
        {"cut short",
         [&] {
             writeVoice(voice, 1.0);
             note(int64_t(fs::file_size(voice)));
             fs::resize_file(voice, fs::file_size(voice) / 2);
         }},
        {"half the length",
         [&] {
             writeVoice(voice, 0.5);
             note(std::nullopt);
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        damage();
        EXPECT_EQ(VoiceCache::processedVoice(recording, style), std::nullopt);
        // Made again: here the recording is no movie, so the new run fails
        // on it instead of returning the damaged file.
        EXPECT_THROW(VoiceCache::prepareVoiceBlocking(recording, style, nullptr), MediaError);
    }
    writeVoice(voice, 1.0);
    note(int64_t(fs::file_size(voice)));
    EXPECT_EQ(VoiceCache::processedVoice(recording, style), voice);
}

TEST(VoiceAndSpeech, SpeechCacheIsReadLeniently) {
    test::TempDir dir;
    const fs::path recording = dir / "take.mp4";
    std::ofstream(recording) << "not a movie: detection finds nothing";
    const fs::path cache = ProjectFiles::ensureFolder(recording) / "speech.json";
    auto write = [&](Json::Value v) {
        v["source"] = sourceOf(recording);
        AtomicFile::write(cache, Json::compact(v));
    };
    const std::vector<TimeSpan> none;

    write({{"version", 7}, {"regions", Json::parse("[[1, 2], [3], [5, 4]]")}});
    EXPECT_EQ(SpeechDetection::speechRegionsBlocking(recording, nullptr), (std::vector<TimeSpan>{{1, 2}}));

    struct Row {
        const char* what;
        std::string regions;
        bool withVersion;
    } ignored[] = {
        {"no version", "[[1, 2]]", false},
        {"a region that is no array", "[[1, 2], 3]", true},
        {"a region holding text", "[[1, \"2\"]]", true},
    };
    for (const Row& row : ignored) {
        Json::Value v{{"regions", Json::parse(row.regions)}};
        if (row.withVersion) v["version"] = 1;
        write(v);
        EXPECT_EQ(SpeechDetection::speechRegionsBlocking(recording, nullptr), none) << row.what;
    }

    // A cache of another recording of the same name is not used.
    AtomicFile::write(cache, Json::compact(Json::Value{{"version", 1},
                                                       {"regions", Json::parse("[[1, 2]]")},
                                                       {"source", {{"size", 1}, {"modified", 2}, {"duration", 3}}}}));
    EXPECT_EQ(SpeechDetection::speechRegionsBlocking(recording, nullptr), none);
    // Failed detection caches nothing: the file stays as it was.
    EXPECT_NE(AtomicFile::read(cache)->find("\"size\":1"), std::string::npos);
}
