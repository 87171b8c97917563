/*
 * Keeps a take's timing, movie and project folder on disk, holding no state between calls. Saving
 * and reading the track names are two ends of one JSON file, so the "audioTracks" key must match
 * in both. Probing a movie runs on a worker queue and passes its errors to the awaiting caller;
 * saving, reading names and deleting do not report theirs back as exceptions.
 */
#include "app/TakeFiles.h"

#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MediaAsset.h"
#include "platform/SerialQueue.h"

namespace kivo::TakeFiles {

namespace fs = std::filesystem;

void saveTiming(const RecordingTiming& timing, const std::vector<std::string>& audioTracks, const fs::path& folder) {
    try {
        Json::Value json = timing.toJson();
        json["audioTracks"] = audioTracks;
        AtomicFile::write(folder / ProjectFiles::timingPartialFile, Json::compact(json));
    } catch (const std::exception& e) {
        Log::write(std::string("timing not saved: ") + e.what());
    }
}

std::optional<std::vector<std::string>> savedAudioTracks(const fs::path& folder) {
    try {
        auto bytes = AtomicFile::read(folder / ProjectFiles::timingPartialFile);
        if (!bytes) return std::nullopt;
        Json::Value json = Json::parse(*bytes);
        if (!json.is_object() || !json.contains("audioTracks") || !json["audioTracks"].is_array()) return std::nullopt;
        std::vector<std::string> names;
        for (const auto& name : json["audioTracks"]) {
            // One entry that is not a string voids the whole list: ["system", 3] gives nothing,
            // not just "system".
            if (!name.is_string()) return std::nullopt;
            names.push_back(name.get<std::string>());
        }
        // An empty array gives an empty list, which is distinct from nothing.
        return names;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<MovieFacts> load(fs::path movie) {
    SerialQueue worker("kivo.probe");
    auto reading = worker.run([movie] {
        MediaAsset asset = MediaAsset::open(movie);
        MovieFacts facts;
        facts.duration = asset.duration().seconds();
        // Without a video track the size stays a default QSizeF, which is invalid (-1 by -1).
        if (auto video = asset.firstTrack(MediaTrack::Kind::video))
            facts.size = QSizeF(video->displayWidth(), video->displayHeight());
        facts.audioTracks = int(asset.tracks(MediaTrack::Kind::audio).size());
        return facts;
    });
    co_return co_await reading;
}

void removeRecording(const fs::path& movie) {
    // The error_code overloads don't throw on file errors, so a movie already gone doesn't keep
    // the folder from being removed.
    std::error_code ignored;
    fs::remove(movie, ignored);
    fs::remove_all(ProjectFiles::folder(movie), ignored);
}

}  // namespace kivo::TakeFiles
