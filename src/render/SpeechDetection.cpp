/*
 * Finds the stretches of speech in a recording and keeps them in a file in its project folder.
 * speechRegions() runs speechRegionsBlocking() on a separate queue; that one answers from the file
 * when its stamp matches the recording, and otherwise extracts the voice track, measures its
 * levels, lets detectSpeech() turn them into regions and writes the file. Times are relative to
 * the extracted audio until the track's start is added, just before storing.
 */
#include "render/SpeechDetection.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/media/MediaAsset.h"
#include "render/AudioExtraction.h"
#include "render/RecordingLocks.h"
#include "render/RecordingStamp.h"
#include "render/dsp/Loudness.h"

namespace kivo {

namespace fs = std::filesystem;

namespace {

struct SpeechFile {
    std::vector<TimeSpan> regions;
    std::optional<RecordingStamp> source;
};

// Malformed JSON, or an entry holding something other than numbers, discards the whole file, which
// the caller treats as a miss. An entry without exactly two numbers, or ending before it starts,
// is only skipped. The version must be an integer, but its value is not compared.
std::optional<SpeechFile> readSpeechFile(const fs::path& path) {
    auto text = AtomicFile::read(path);
    if (!text) return std::nullopt;
    try {
        Json::Value v = Json::parse(*text);
        Json::object(v, "speech");
        Json::requireInt(v, "version");
        SpeechFile file;
        for (const Json::Value& entry : Json::requireArray(v, "regions")) {
            Json::array(entry, "region");
            for (const Json::Value& n : entry)
                if (!Json::isNumber(n)) throw JsonError("a region holds something else than numbers");
            if (entry.size() != 2) continue;
            double start = Json::toNumber(entry[0], "region"), end = Json::toNumber(entry[1], "region");
            if (end >= start) file.regions.push_back({start, end});
        }
        file.source = RecordingStamp::fromJson(Json::find(v, "source"));
        return file;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

void writeSpeechFile(const fs::path& path, const std::vector<TimeSpan>& regions, const RecordingStamp& source) {
    Json::Value list = Json::Value::array();
    for (const TimeSpan& r : regions) list.push_back(Json::Value::array({r.start, r.end}));
    Json::Value v{{"version", 1}, {"regions", list}, {"source", source.toJson()}};
    try {
        // A failed write costs only the cache: the caller still returns its regions.
        AtomicFile::write(path, Json::compact(v));
    } catch (const std::exception& error) {
        Log::warning(std::string("speech regions not cached: ") + error.what());
    }
}

}  // namespace

std::vector<TimeSpan> SpeechDetection::detectSpeech(const std::vector<double>& levels, double window) {
    if (levels.empty() || !(window > 0)) return {};
    // The threshold follows the recording's own quiet level but stays at -50 or above: a
    // percentile of -70 gives -60, raised to -50, while -45 gives -35.
    const double threshold = std::max(dsp::percentile(levels, 0.15, -100) + 10, -50.0);
    // Window counts, not seconds: a sum of window lengths drifts off the
    // boundary that decides whether a pause splits a region.
    const auto maxGap = int64_t(std::floor(0.5 / window + 1e-9));
    // The small epsilons keep a division that lands a hair off a whole number from shifting the
    // count by one. Windows of 0.1 s give a maxGap of 5 and a minLength of 3, from 2.5 rounded up.
    const auto minLength = int64_t(std::ceil(0.25 / window - 1e-9));
    std::vector<TimeSpan> regions;
    bool inside = false;
    int64_t start = 0, end = 0;  // windows: the region is [start, end)
    auto close = [&] {
        if (end - start >= minLength) regions.push_back({double(start) * window, double(end) * window});
        inside = false;
    };
    for (int64_t i = 0; i < int64_t(levels.size()); ++i) {
        if (levels[size_t(i)] > threshold) {
            if (!inside) {
                inside = true;
                start = i;
            }
            // Moves only on loud windows, so a region never includes the pause after it. With
            // maxGap at 5, the seventh quiet window in a row closes the region; louder sound
            // before that extends it.
            end = i + 1;
        } else if (inside && i - end > maxGap) {
            close();
        }
    }
    // Levels that end during speech, or in a short pause, still have a region open.
    if (inside) close();
    return regions;
}

std::vector<TimeSpan> SpeechDetection::speechRegionsBlocking(const fs::path& recording, const EventLog* log) {
    const fs::path cache = ProjectFiles::folder(recording) / ProjectFiles::speechFile;
    auto cached = [&]() -> std::optional<std::vector<TimeSpan>> {
        auto file = readSpeechFile(cache);
        if (file && RecordingStamp::matches(file->source, recording)) return file->regions;
        return std::nullopt;
    };
    if (auto regions = cached()) return *regions;
    std::lock_guard turn(RecordingLocks::of(recording, "speech"));
    // Another thread may have written the file while this one waited for the lock.
    if (auto regions = cached()) return *regions;

    // Taken before the audio is read, so that a recording changed during detection does not get
    // its new stamp stored with regions from the old content.
    std::optional<RecordingStamp> source = RecordingStamp::of(recording);
    try {
        MediaAsset asset = MediaAsset::open(recording);
        std::vector<MediaTrack> tracks = asset.tracks(MediaTrack::Kind::audio);
        auto index = AudioExtraction::voiceTrackIndex(log, int(tracks.size()));
        if (!index) return {};
        const MediaTrack& track = tracks[size_t(*index)];
        // Levels count from the start of the extracted audio; a track that starts 0.2 s into the
        // recording needs its regions moved by 0.2 s.
        double offset = track.timeRange.isValid() ? track.timeRange.start.seconds() : 0;
        if (!std::isfinite(offset)) offset = 0;

        AudioExtraction::ScratchFile extracted("kivo-speech-");
        AudioExtraction::extractBlocking(track, asset, extracted.path());
        const double window = AudioExtraction::levelWindow;
        std::vector<TimeSpan> regions = detectSpeech(AudioExtraction::rmsLevels(extracted.path(), window), window);
        for (TimeSpan& r : regions) {
            r.start += offset;
            r.end += offset;
        }
        // Without a stamp the file could not be checked later, so the regions are returned but not
        // stored.
        if (source) {
            source->duration = track.timeRange.duration.isValid() ? track.timeRange.duration.seconds() : 0;
            ProjectFiles::ensureFolder(recording);
            writeSpeechFile(cache, regions, *source);
        }
        return regions;
    } catch (const std::exception& error) {
        Log::error(std::string("speech detection failed: ") + error.what());
        // Nothing is stored on failure, so the next call tries again.
        return {};
    }
}

QCoro::Task<std::vector<TimeSpan>> SpeechDetection::speechRegions(fs::path recording, std::optional<EventLog> log) {
    // A thread of its own: the detection may wait for another one of the
    // same recording, and must not hold up the pool that decodes and draws.
    auto worker = std::make_unique<SerialQueue>("kivo.speech");
    // A named awaiter: GCC 12 destroys a temporary one twice.
    auto job = worker->run(
        [recording, log = std::move(log)] { return speechRegionsBlocking(recording, log ? &*log : nullptr); });
    // The worker lives in the coroutine's frame, so the queue outlasts the job awaited here.
    std::vector<TimeSpan> regions = co_await job;
    co_return regions;
}

}  // namespace kivo
