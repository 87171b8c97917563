/*
 * Turns a take's events, capture rectangles and metadata into JSON and back, and answers which
 * area was captured at a given time. Saving runs from toJson through compact text to an atomic
 * write; loading runs through read, decode and fromJson, with the nested records converting
 * themselves. Problems with a file's size, access or format end as a logged warning and an empty
 * result in read, while decode lets JsonError through to its caller. The time queries depend on
 * the order in which the rectangles are stored.
 */
#include "model/EventLog.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/EventFields.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace kivo {

namespace {
// Indexed by the value of Kind, so the order must match the enumeration exactly. The texts are
// also what files contain: changing one makes logs already written with it fail to decode.
constexpr std::array<std::string_view, 8> kKindNames{"move", "down", "up", "drag", "scroll", "key", "cursor", "bubble"};
}  // namespace

std::string_view toString(EventLog::Event::Kind kind) {
    // No range check: kind must be one of the declared enumerators.
    return kKindNames[size_t(kind)];
}

std::optional<EventLog::Event::Kind> eventKindFromString(std::string_view text) {
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == text) return EventLog::Event::Kind(i);
    return std::nullopt;
}

// The 9.0e15 limit lies just under 2^53 (about 9.007e15), so each whole double that passes
// converts to int64_t exactly. The finite test comes first because infinity equals its own
// truncation. For example 812.0 becomes 812, while 0.5 stays a double.
Json::Value JsonNumber::of(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return Json::Value(int64_t(value));
    return Json::Value(value);
}

// --- Event ----------------------------------------------------------------------

Json::Value EventLog::Event::toJson() const {
    Json::Value json = Json::Value::object();
    json["t"] = JsonNumber::of(t);
    EventFields::write(*this, json);
    return json;
}

EventLog::Event EventLog::Event::fromJson(const Json::Value& json) {
    Json::object(json, "event");
    Event e;
    e.t = Json::requireNumber(json, "t");
    EventFields::read(json, e);
    return e;
}

// --- CaptureRect, CursorShape, BubbleInfo ------------------------------------------

Json::Value EventLog::CaptureRect::toJson() const {
    // The JSON library turns a braced list into an object when every element is a pair whose first
    // item is a string, which holds here.
    return {{"t", JsonNumber::of(t)},
            {"x", JsonNumber::of(x)},
            {"y", JsonNumber::of(y)},
            {"width", JsonNumber::of(width)},
            {"height", JsonNumber::of(height)}};
}

EventLog::CaptureRect EventLog::CaptureRect::fromJson(const Json::Value& json) {
    Json::object(json, "capture rectangle");
    return {Json::requireNumber(json, "t"), Json::requireNumber(json, "x"), Json::requireNumber(json, "y"),
            Json::requireNumber(json, "width"), Json::requireNumber(json, "height")};
}

Json::Value EventLog::CursorShape::toJson() const {
    return {{"id", id},
            {"width", JsonNumber::of(width)},
            {"height", JsonNumber::of(height)},
            {"hotX", JsonNumber::of(hotX)},
            {"hotY", JsonNumber::of(hotY)}};
}

EventLog::CursorShape EventLog::CursorShape::fromJson(const Json::Value& json) {
    Json::object(json, "pointer shape");
    return {Json::requireString(json, "id"), Json::requireNumber(json, "width"), Json::requireNumber(json, "height"),
            Json::requireNumber(json, "hotX"), Json::requireNumber(json, "hotY")};
}

Json::Value EventLog::BubbleInfo::toJson() const {
    return {{"shape", shape},
            {"outline", outline},
            {"background", background},
            {"x", JsonNumber::of(x)},
            {"y", JsonNumber::of(y)},
            {"width", JsonNumber::of(width)},
            {"height", JsonNumber::of(height)}};
}

EventLog::BubbleInfo EventLog::BubbleInfo::fromJson(const Json::Value& json) {
    Json::object(json, "bubble");
    return {Json::requireString(json, "shape"),      Json::requireString(json, "outline"),
            Json::requireString(json, "background"), Json::requireNumber(json, "x"),
            Json::requireNumber(json, "y"),          Json::requireNumber(json, "width"),
            Json::requireNumber(json, "height")};
}

// --- EventLog ----------------------------------------------------------------------

Json::Value EventLog::toJson() const {
    Json::Value json = Json::Value::object();
    json["version"] = version;
    json["duration"] = JsonNumber::of(duration);
    json["videoWidth"] = videoWidth;
    json["videoHeight"] = videoHeight;
    json["audioTracks"] = audioTracks;
    json["cursorInVideo"] = cursorInVideo;
    // An absent list writes no key, while a present but empty one writes an empty array; fromJson
    // keeps the two apart by creating the vector as soon as the key is found.
    if (cursors) {
        Json::Value list = Json::Value::array();
        for (const auto& c : *cursors) list.push_back(c.toJson());
        json["cursors"] = std::move(list);
    }
    if (bubble) json["bubble"] = bubble->toJson();
    Json::Value rects = Json::Value::array();
    for (const auto& r : captureRects) rects.push_back(r.toJson());
    json["captureRects"] = std::move(rects);
    Json::Value list = Json::Value::array();
    for (const auto& e : events) list.push_back(e.toJson());
    json["events"] = std::move(list);
    return json;
}

// All or nothing: one malformed event, rectangle or pointer shape throws, and the partly filled
// log is discarded. The version must be an integer but is not compared with anything.
EventLog EventLog::fromJson(const Json::Value& json) {
    Json::object(json, "event log");
    EventLog log;
    log.version = Json::requireInt(json, "version");
    log.duration = Json::requireNumber(json, "duration");
    log.videoWidth = Json::requireInt(json, "videoWidth");
    log.videoHeight = Json::requireInt(json, "videoHeight");
    for (const auto& name : Json::requireArray(json, "audioTracks"))
        log.audioTracks.push_back(Json::toString(name, "audio track"));
    log.cursorInVideo = Json::requireBool(json, "cursorInVideo");
    if (const auto* list = Json::find(json, "cursors")) {
        log.cursors.emplace();
        for (const auto& c : Json::array(*list, "cursors")) log.cursors->push_back(CursorShape::fromJson(c));
    }
    if (const auto* b = Json::find(json, "bubble")) log.bubble = BubbleInfo::fromJson(*b);
    for (const auto& r : Json::requireArray(json, "captureRects")) log.captureRects.push_back(CaptureRect::fromJson(r));
    for (const auto& e : Json::requireArray(json, "events")) log.events.push_back(Event::fromJson(e));
    return log;
}

EventLog EventLog::decode(std::string_view text) {
    return fromJson(Json::parse(text));
}

std::string EventLog::encoded() const {
    return Json::compact(toJson());
}

void EventLog::save(const std::filesystem::path& path) const {
    // The whole text is built before the write starts, so a failure while encoding leaves an
    // existing file untouched.
    AtomicFile::write(path, encoded());
}

EventLog::Reading EventLog::read(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Checked before the bytes are loaded, so an oversized file never gets into memory. A file of
    // exactly the maximum size still passes. When the size can't be determined, as for a missing
    // file, the read below decides the outcome.
    if (!error && size > ProjectFiles::maxFileBytes) {
        Log::warning(path.string() + " is not read: it has " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(ProjectFiles::maxFileBytes) + " a project file may have");
        return {std::nullopt, true};
    }
    auto bytes = AtomicFile::read(path);
    if (!bytes) {
        // None yet: nothing to say. One that is there and can't be opened is unreadable.
        const bool there = std::filesystem::exists(path, error) || std::filesystem::is_symlink(path, error);
        // exists follows links and reports false for one whose target is gone; is_symlink makes
        // such a link count as present, so the result is unreadable rather than missing.
        if (there) Log::warning(path.string() + " can't be opened; used without an event log");
        return {std::nullopt, there};
    }
    try {
        // Only JsonError is turned into an unreadable result; any other exception leaves this
        // method.
        return {decode(*bytes), false};
    } catch (const JsonError& e) {
        Log::warning(path.string() + " doesn't read (" + e.what() + "); used without an event log");
        return {std::nullopt, true};
    }
}

std::optional<EventLog> EventLog::load(const std::filesystem::path& path) {
    return read(path).log;
}

std::optional<QRectF> EventLog::captureRect(double at) const {
    if (captureRects.empty()) return std::nullopt;
    // Scanning backwards finds the latest match first, which relies on the rectangles being stored
    // by ascending t; of two with equal t the later one wins. With rectangles at 0, 5 and 9, time
    // 7 gives the one at 5. A time before the first rectangle keeps this starting choice.
    const CaptureRect* found = &captureRects.front();
    for (auto it = captureRects.rbegin(); it != captureRects.rend(); ++it) {
        if (it->t <= at) {
            found = &*it;
            break;
        }
    }
    return QRectF(found->x, found->y, found->width, found->height);
}

std::optional<QPointF> EventLog::normalized(double x, double y, double at) const {
    auto r = captureRect(at);
    // Written as !(> 0) so that a NaN size is refused along with zero and negative ones, before
    // the divisions. With a rectangle at x 100 and width 400, a point at x 300 gives 0.5.
    if (!r || !(r->width() > 0) || !(r->height() > 0)) return std::nullopt;
    double u = (x - r->x()) / r->width();
    double v = (y - r->y()) / r->height();
    if (u < 0 || u > 1 || v < 0 || v > 1) return std::nullopt;
    return QPointF(u, v);
}

// Starts from a full copy, so the version, video size, audio tracks, pointer shapes and bubble
// carry over unchanged; only the events, rectangles and duration are rebuilt.
EventLog EventLog::trimmed(double lower, double upper) const {
    EventLog out = *this;
    out.events.clear();
    for (const auto& e : events) {
        if (e.t < lower || e.t > upper) continue;
        Event moved = e;
        moved.t = e.t - lower;
        out.events.push_back(std::move(moved));
    }
    out.captureRects.clear();
    // The rectangle already in force at lower has to survive, or the start of the stretch would
    // lose its area. Trimming rectangles at 0, 8, 15 and 25 to 10...20 keeps 8 here and 15 in the
    // next loop, giving times 0 and 5.
    for (auto it = captureRects.rbegin(); it != captureRects.rend(); ++it) {
        if (it->t <= lower) {
            out.captureRects.push_back(*it);
            break;
        }
    }
    for (const auto& r : captureRects)
        if (r.t > lower && r.t <= upper) out.captureRects.push_back(r);
    // The carried-over rectangle began at or before lower, so its shifted time can be negative (8
    // − 10 = −2) and is raised to 0.
    for (auto& r : out.captureRects) r.t = std::max(r.t - lower, 0.0);
    out.duration = upper - lower;
    return out;
}

}  // namespace kivo
