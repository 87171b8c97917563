/*
 * Loads, saves and repairs the edit project that belongs to a recording. On the way in, load reads
 * the bytes, decode parses them and fromJson builds the project from the fromJson of its parts;
 * save goes the other way through toJson. make gives a fresh project, clampTimeline fits the
 * segments to the real source length, and followTrimOnDisk chains load, followTrim and save for a
 * recording that was trimmed. Errors travel as exceptions except in followTrimOnDisk, which logs
 * them.
 */
#include "model/EditProject.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/ModelJson.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/Uuid.h"

namespace kivo {

namespace {
constexpr LogScope projectLog("project.json");
}  // namespace

namespace {

// A key that is not found gives an empty list. One element that fails to parse throws and ends the
// whole read, so no list comes back with entries missing.
template <class T>
std::vector<T> readList(const Json::Value& v, const char* key) {
    std::vector<T> out;
    if (const Json::Value* list = Json::find(v, key))
        for (const auto& e : Json::array(*list, key)) out.push_back(T::fromJson(e));
    return out;
}

// An empty list is written as an empty array, not left out; for segments this matters, since
// reading requires that key.
template <class T>
Json::Value writeList(const std::vector<T>& list) {
    Json::Value out = Json::Value::array();
    for (const auto& e : list) out.push_back(e.toJson());
    return out;
}

}  // namespace

EditProject::Segment EditProject::Segment::fromJson(const Json::Value& v) {
    Json::object(v, "segment");
    // Speed is read before the other fields so that it can be corrected first. A stored 0 or -2
    // becomes 1, while a missing speed is still an error.
    double speed = Json::requireNumber(v, "speed");
    // A damaged project must not make an endless or reversed output.
    if (!std::isfinite(speed) || speed <= 0) speed = 1;
    return {ModelJson::requireUuid(v, "id"), Json::requireNumber(v, "start"), Json::requireNumber(v, "end"), speed};
}

Json::Value EditProject::Segment::toJson() const {
    Json::Value v = Json::Value::object();
    v["id"] = id;
    v["start"] = start;
    v["end"] = end;
    v["speed"] = speed;
    return v;
}

EditProject::Focus EditProject::Focus::fromJson(const Json::Value& v) {
    Json::object(v, "focus");
    return {Json::requireNumber(v, "t"), Json::requireNumber(v, "x"), Json::requireNumber(v, "y")};
}

Json::Value EditProject::Focus::toJson() const {
    Json::Value v = Json::Value::object();
    v["t"] = t;
    v["x"] = x;
    v["y"] = y;
    return v;
}

EditProject::Zoom EditProject::Zoom::fromJson(const Json::Value& v) {
    Json::object(v, "zoom");
    Zoom z;
    z.id = ModelJson::requireUuid(v, "id");
    z.start = Json::requireNumber(v, "start");
    z.end = Json::requireNumber(v, "end");
    z.scale = Json::requireNumber(v, "scale");
    // The focus key must be present, though its array may be empty. The points keep their stored
    // order.
    for (const auto& f : Json::requireArray(v, "focus")) z.focus.push_back(Focus::fromJson(f));
    z.followCursor = Json::requireBool(v, "followCursor");
    z.isAuto = Json::requireBool(v, "isAuto");
    return z;
}

Json::Value EditProject::Zoom::toJson() const {
    Json::Value v = Json::Value::object();
    v["id"] = id;
    v["start"] = start;
    v["end"] = end;
    v["scale"] = scale;
    v["focus"] = writeList(focus);
    v["followCursor"] = followCursor;
    v["isAuto"] = isAuto;
    return v;
}

// A new project is one segment over the whole recording at normal speed; everything else keeps the
// defaults of the struct.
EditProject EditProject::make(double duration) {
    EditProject p;
    p.segments.push_back({Uuid::make(), 0, duration, 1});
    return p;
}

EditProject EditProject::fromJson(const Json::Value& v) {
    Json::object(v, "project");
    EditProject p;
    // p starts out with the defaults and passes its own fields as fallbacks, so an absent key
    // leaves a field as it was.
    p.version = Json::intOr(v, "version", p.version);
    // The result is not used: the call is here because readList alone would accept a project
    // without segments as an empty list.
    Json::requireArray(v, "segments");
    p.segments = readList<Segment>(v, "segments");
    p.zooms = readList<Zoom>(v, "zooms");
    p.autoZoom = Json::boolOr(v, "autoZoom", p.autoZoom);
    p.autoZoomScale = Json::numberOr(v, "autoZoomScale", p.autoZoomScale);
    p.followCursorAll = Json::boolOr(v, "followCursorAll", p.followCursorAll);
    p.followCursorScale = Json::numberOr(v, "followCursorScale", p.followCursorScale);
    // Without the key the default canvas stays, but a canvas that is present must be complete,
    // because CanvasStyle::fromJson has no fallbacks. The cursor, camera and caption styles below
    // also accept partial objects.
    if (const Json::Value* c = Json::find(v, "canvas")) p.canvas = CanvasStyle::fromJson(*c);
    p.micVolume = Json::numberOr(v, "micVolume", p.micVolume);
    p.systemVolume = Json::numberOr(v, "systemVolume", p.systemVolume);
    if (const Json::Value* c = Json::find(v, "cursor")) p.cursor = CursorStyle::fromJson(*c);
    if (const Json::Value* c = Json::find(v, "camera")) p.camera = CameraStyle::fromJson(*c);
    p.cameraSegments = readList<CameraSegment>(v, "cameraSegments");
    if (const Json::Value* c = Json::find(v, "captions")) p.captions = CaptionStyle::fromJson(*c);
    p.captionLines = readList<CaptionLine>(v, "captionLines");
    if (const Json::Value* c = Json::find(v, "voice")) p.voice = VoiceStyle::fromJson(*c);
    if (const Json::Value* c = Json::find(v, "music")) {
        MusicTrack music = MusicTrack::fromJson(*c);
        // A music file named with a folder part would reach outside the
        // project folder; the song is dropped, the rest of the edit is kept.
        if (MusicTrack::isPlainFileName(music.file))
            p.music = std::move(music);
        else
            projectLog.warning("ignoring music file \"" + music.file + "\" (not a plain file name)");
    }
    return p;
}

Json::Value EditProject::toJson() const {
    Json::Value v = Json::Value::object();
    v["version"] = version;
    v["segments"] = writeList(segments);
    v["zooms"] = writeList(zooms);
    v["autoZoom"] = autoZoom;
    v["autoZoomScale"] = autoZoomScale;
    v["followCursorAll"] = followCursorAll;
    v["followCursorScale"] = followCursorScale;
    v["canvas"] = canvas.toJson();
    v["micVolume"] = micVolume;
    v["systemVolume"] = systemVolume;
    v["cursor"] = cursor.toJson();
    v["camera"] = camera.toJson();
    v["cameraSegments"] = writeList(cameraSegments);
    v["captions"] = captions.toJson();
    v["captionLines"] = writeList(captionLines);
    v["voice"] = voice.toJson();
    // Written only when a song is set; fromJson leaves music empty when the key is absent.
    if (music) v["music"] = music->toJson();
    return v;
}

EditProject EditProject::decode(std::string_view bytes) {
    return fromJson(Json::parse(bytes));
}

std::string EditProject::encode() const {
    return Json::pretty(toJson());
}

std::filesystem::path EditProject::fileFor(const std::filesystem::path& recording) {
    return ProjectFiles::folder(recording) / ProjectFiles::projectFile;
}

void EditProject::save(const std::filesystem::path& recording) const {
    // The document is built once, so the values that are checked are the ones written. The check
    // comes before ensureFolder, and a refused save therefore neither creates a folder nor touches
    // the project file.
    const Json::Value doc = toJson();
    // Written as null, such a number would leave a project that no longer opens.
    if (auto where = Json::nonFinitePath(doc))
        throw FileError("The project of " + recording.filename().string() + " couldn't be saved: its value " + *where +
                        " is not a number.");
    auto folder = ProjectFiles::ensureFolder(recording);
    AtomicFile::write(folder / ProjectFiles::projectFile, Json::pretty(doc));
}

// An empty result means there were no bytes to read, which is different from a damaged project:
// that one throws from decode.
std::optional<EditProject> EditProject::load(const std::filesystem::path& recording) {
    auto bytes = AtomicFile::read(fileFor(recording));
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

// Cuts the segments to [0, sourceDuration] and drops those left shorter than 0.1 s. With a source
// of 10 s, -1 to 4 becomes 0 to 4, 9.95 to 12 shrinks to about 0.05 s and goes, and 12 to 15 turns
// into 12 to 10, whose negative length also fails the test.
void EditProject::clampTimeline(double sourceDuration) {
    std::vector<Segment> kept;
    // Taken by value, so the limits are applied to a copy and segments stays unchanged until the
    // swap at the end.
    for (Segment s : segments) {
        s.start = std::max(s.start, 0.0);
        s.end = std::min(s.end, sourceDuration);
        if (s.end - s.start >= 0.1) kept.push_back(s);  // false for times that are not numbers too
    }
    // The timeline never ends up empty: if nothing was kept, one segment at normal speed covers
    // the whole source.
    if (kept.empty()) kept.push_back({Uuid::make(), 0, sourceDuration, 1});
    segments = std::move(kept);
}

// Standard exceptions from reading, trimming or saving end here in the log, so the caller is not
// told that the project still has its old times.
void EditProject::followTrimOnDisk(const std::filesystem::path& recording, double lower, double upper) {
    try {
        auto project = load(recording);
        // A recording that was never edited has no project to adjust, and none is created for it.
        if (!project) return;
        project->followTrim(lower, upper);
        project->save(recording);
    } catch (const std::exception& e) {
        projectLog.error(recording.filename().string() + " not updated after the trim: " + e.what());
    }
}

}  // namespace kivo
