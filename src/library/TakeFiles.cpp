/*
 * Keeps the small files a take leaves in its project folder: it saves and reads them, and removes
 * them when they are no longer needed. Timing and audio track names share one JSON file but are
 * decoded by separate functions, so a damaged name list doesn't cost the timing. The readers give
 * an empty optional for a missing or undecodable file, which lets a caller work with whatever
 * parts survived. The partial files are the only source for a new log until writeEventLog has
 * saved it.
 */
#include "library/TakeFiles.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/media/MediaAsset.h"

namespace kivo::TakeFiles {

namespace fs = std::filesystem;

void saveTiming(const RecordingTiming& timing, const std::vector<std::string>& audioTracks, const fs::path& folder) {
    try {
        Json::Value json = timing.toJson();
        json["audioTracks"] = audioTracks;
        AtomicFile::write(folder / ProjectFiles::timingPartialFile, Json::compact(json));
    } catch (const std::exception& e) {
        Log::error(std::string("timing not saved: ") + e.what());
    }
}

std::optional<std::vector<std::string>> savedAudioTracks(const fs::path& folder) {
    try {
        auto bytes = AtomicFile::read(folder / ProjectFiles::timingPartialFile);
        if (!bytes) return std::nullopt;
        Json::Value json = Json::parse(*bytes);
        // A file without the key gives nothing, while an empty array gives an empty list, so "not
        // saved" and "saved with no tracks" stay apart.
        if (!json.is_object() || !json.contains("audioTracks") || !json["audioTracks"].is_array()) return std::nullopt;
        std::vector<std::string> names;
        for (const auto& name : json["audioTracks"]) {
            // One entry that isn't a string rejects the whole list; skipping it would move the
            // later names one place forward.
            if (!name.is_string()) return std::nullopt;
            names.push_back(name.get<std::string>());
        }
        return names;
    } catch (const std::exception& e) {
        Log::warning(std::string("timing.partial.json: audio track names unreadable: ") + e.what());
        return std::nullopt;
    }
}

void removePartials(const fs::path& folder) {
    for (const char* name :
         {ProjectFiles::eventsPartialFile, ProjectFiles::rectsPartialFile, ProjectFiles::timingPartialFile}) {
        // The overload with an error code doesn't throw, so a file that is missing or can't be
        // removed doesn't keep the others from being tried.
        std::error_code ec;
        fs::remove(folder / name, ec);
    }
}

bool writeEventLog(const EventLog& log, const fs::path& folder) {
    try {
        log.save(folder / ProjectFiles::eventsFile);
    } catch (const std::exception& e) {
        Log::error(std::string("events.json not saved, partial files kept: ") + e.what());
        return false;
    }
    // Failures in here are ignored, so true means that the log is saved, not that the partial
    // files are gone.
    removePartials(folder);
    return true;
}

std::optional<RecordingTiming> readTiming(const fs::path& folder) {
    auto bytes = AtomicFile::read(folder / ProjectFiles::timingPartialFile);
    if (!bytes) return std::nullopt;
    try {
        return RecordingTiming::decode(*bytes);
    } catch (const JsonError& e) {
        Log::warning(std::string("timing.partial.json unreadable: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::vector<RawEvent>> readEvents(const fs::path& folder) {
    auto bytes = AtomicFile::read(folder / ProjectFiles::eventsPartialFile);
    if (!bytes) return std::nullopt;
    std::vector<RawEvent> events;
    size_t skipped = 0;
    // Only a view into `bytes`, which must stay alive and unchanged until the loop ends.
    std::string_view text = *bytes;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Without a further line break `end` is npos and substr takes the rest, so an unterminated
        // last line is tried too: "a\nb" gives "a", then "b".
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        try {
            events.push_back(RawEvent::fromJson(Json::parse(line)));
        } catch (const JsonError&) {
            ++skipped;
        }
    }
    if (skipped) Log::warning("recovery skipped " + std::to_string(skipped) + " damaged event lines");
    return events;
}

std::optional<std::vector<RawRect>> readRects(const fs::path& folder) {
    auto bytes = AtomicFile::read(folder / ProjectFiles::rectsPartialFile);
    if (!bytes) return std::nullopt;
    try {
        // Decoded as one document, unlike the events: a single decoding error loses the whole
        // list.
        return RawRect::decodeList(*bytes);
    } catch (const JsonError& e) {
        Log::warning(std::string("window frames unreadable, not recovered: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::vector<EventLog::CursorShape>> readCursors(const fs::path& folder) {
    auto bytes = AtomicFile::read(folder / ProjectFiles::cursorsFolder / ProjectFiles::cursorsFile);
    if (!bytes) return std::nullopt;
    try {
        std::vector<EventLog::CursorShape> shapes;
        auto json = Json::parse(*bytes);
        // A shape that doesn't decode drops the ones already collected as well, so the caller gets
        // the complete list or none.
        for (const auto& c : Json::array(json, "cursors")) shapes.push_back(EventLog::CursorShape::fromJson(c));
        return shapes;
    } catch (const JsonError& e) {
        Log::warning(std::string("pointer shapes unreadable, not recovered: ") + e.what());
        return std::nullopt;
    }
}

std::optional<EventLog::BubbleInfo> readBubble(const fs::path& folder) {
    auto bytes = AtomicFile::read(folder / ProjectFiles::bubbleFile);
    if (!bytes) return std::nullopt;
    try {
        return EventLog::BubbleInfo::fromJson(Json::parse(*bytes));
    } catch (const JsonError& e) {
        Log::warning(std::string("camera bubble facts unreadable, not recovered: ") + e.what());
        return std::nullopt;
    }
}

QCoro::Task<MovieFacts> load(fs::path movie) {
    // The queue lives in the coroutine's frame and so outlasts the wait for its result below. The
    // job holds its own copy of the path.
    SerialQueue worker("kivo.probe");
    auto reading = worker.run([movie] {
        MediaAsset asset = MediaAsset::open(movie);
        MovieFacts facts;
        facts.duration = asset.duration().seconds();
        // Without a video track the size stays QSizeF's default, which is invalid rather than 0 x
        // 0.
        if (auto video = asset.firstTrack(MediaTrack::Kind::video))
            facts.size = QSizeF(video->displayWidth(), video->displayHeight());
        facts.audioTracks = int(asset.tracks(MediaTrack::Kind::audio).size());
        return facts;
    });
    co_return co_await reading;
}

void removeRecording(const fs::path& movie) {
    std::error_code ignored;
    fs::remove(movie, ignored);
    // Tried even when the movie couldn't be removed; a folder that doesn't exist is no error for
    // remove_all.
    fs::remove_all(ProjectFiles::folder(movie), ignored);
}

}  // namespace kivo::TakeFiles
