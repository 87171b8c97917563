#pragma once

#include <QPointF>
#include <QRectF>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"

namespace kivo {

// The event log of one take (events.json): pointer, button, scroll, key,
// pointer-shape and bubble events in file time, and the captured area over
// time. Positions and rectangles are global desktop points, origin at the
// primary display's top-left corner, y downward.
struct EventLog {
    struct Event {
        enum class Kind { move, down, up, drag, scroll, key, cursor, bubble };

        double t = 0;  // file time in seconds
        Kind type = Kind::move;
        std::optional<double> x, y;
        std::optional<std::string> button;  // "left", "right", "other"
        std::optional<double> dx, dy;
        std::optional<std::string> keys;
        std::optional<std::string> cursor;  // a CursorShape id
        std::optional<double> w, h;         // bubble size

        Json::Value toJson() const;
        static Event fromJson(const Json::Value& json);  // throws JsonError

        friend bool operator==(const Event&, const Event&) = default;
    };

    struct CaptureRect {
        double t = 0;
        double x = 0, y = 0, width = 0, height = 0;

        Json::Value toJson() const;
        static CaptureRect fromJson(const Json::Value& json);

        friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
    };

    struct CursorShape {
        std::string id;                // "c1", "c2", ... in order of first appearance
        double width = 0, height = 0;  // points
        double hotX = 0, hotY = 0;     // from the image's top-left corner

        Json::Value toJson() const;
        static CursorShape fromJson(const Json::Value& json);

        friend bool operator==(const CursorShape&, const CursorShape&) = default;
    };

    struct BubbleInfo {
        std::string shape;                           // a BubbleShape raw value
        std::string outline;                         // "#RRGGBB" or a text meaning no outline
        std::string background;                      // a CameraBackground raw value
        double x = 0, y = 0, width = 0, height = 0;  // all 0 when not on screen

        Json::Value toJson() const;
        static BubbleInfo fromJson(const Json::Value& json);

        friend bool operator==(const BubbleInfo&, const BubbleInfo&) = default;
    };

    int64_t version = 1;
    double duration = 0;
    int64_t videoWidth = 0;
    int64_t videoHeight = 0;
    std::vector<std::string> audioTracks;
    bool cursorInVideo = true;
    std::optional<std::vector<CursorShape>> cursors;
    std::optional<BubbleInfo> bubble;
    std::vector<CaptureRect> captureRects;
    std::vector<Event> events;

    // The rectangle in force at a file time: the last one whose t <= time,
    // else the first; nothing without rectangles.
    std::optional<QRectF> captureRect(double at) const;
    // A global point as fractions (0...1, both ends included) of the capture
    // rectangle in force; nothing outside it or for an empty rectangle.
    std::optional<QPointF> normalized(double x, double y, double at) const;
    // The stretch lower...upper (both included), re-based to start at 0.
    EventLog trimmed(double lower, double upper) const;

    Json::Value toJson() const;
    static EventLog fromJson(const Json::Value& json);  // throws JsonError
    static EventLog decode(std::string_view text);      // throws JsonError
    // Compact JSON with sorted keys; the same log always gives the same bytes.
    std::string encoded() const;
    // Atomic write; throws FileError.
    void save(const std::filesystem::path& path) const;
    struct Reading;
    // Reads and decodes a file, never changing it.
    static Reading read(const std::filesystem::path& path);
    // The log of read(); nothing when it is missing or does not decode.
    static std::optional<EventLog> load(const std::filesystem::path& path);

    friend bool operator==(const EventLog&, const EventLog&) = default;
};

// What reading a file gave: the log, or nothing with whether a file was
// there that couldn't be read (larger than ProjectFiles::maxFileBytes, or not
// an event log).
struct EventLog::Reading {
    std::optional<EventLog> log;
    bool unreadable = false;
};

std::string_view toString(EventLog::Event::Kind kind);
std::optional<EventLog::Event::Kind> eventKindFromString(std::string_view text);

namespace JsonNumber {
// A whole double as a JSON integer (812, not 812.0), anything else as is.
Json::Value of(double value);
}  // namespace JsonNumber

}  // namespace kivo
