#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/CameraStyle.h"
#include "model/CanvasStyle.h"
#include "model/CaptionLine.h"
#include "model/CaptionStyle.h"
#include "model/CursorStyle.h"
#include "model/MusicTrack.h"
#include "model/TimeSpan.h"
#include "model/VoiceStyle.h"
#include "platform/Json.h"

namespace kivo {

struct EventLog;
struct NewEditSettings;
struct StylePreset;

// The edit of one recording (project.json). Every time in it is recording
// (source) time; only the timeline of segments maps it to output time, so
// cuts and speed changes never rewrite zooms, camera segments or captions.
struct EditProject {
    // One clip of the timeline; lasts (end − start) / speed in the output.
    struct Segment {
        std::string id;  // upper-case UUID text
        double start = 0;
        double end = 0;
        double speed = 1;
        bool operator==(const Segment&) const = default;
        static Segment fromJson(const Json::Value& v);
        Json::Value toJson() const;
    };
    // A point a zoom looks at from time t on; x, y fractions of the frame.
    struct Focus {
        double t = 0;
        double x = 0;
        double y = 0;
        bool operator==(const Focus&) const = default;
        static Focus fromJson(const Json::Value& v);
        Json::Value toJson() const;
    };
    struct Zoom {
        std::string id;
        double start = 0;
        double end = 0;
        double scale = 1;
        std::vector<Focus> focus;
        bool followCursor = false;
        bool isAuto = false;  // regenerating automatic zooms replaces exactly these
        bool operator==(const Zoom&) const = default;
        static Zoom fromJson(const Json::Value& v);
        Json::Value toJson() const;
    };
    // The caption to show at a moment: the index of the line in
    // `captionLines` and how many of its words have begun.
    struct CaptionAt {
        std::size_t line = 0;
        int spoken = 0;
        bool operator==(const CaptionAt&) const = default;
    };

    int64_t version = 1;
    std::vector<Segment> segments;
    std::vector<Zoom> zooms;
    bool autoZoom = true;
    double autoZoomScale = 2.0;
    bool followCursorAll = false;
    double followCursorScale = 1.6;
    CanvasStyle canvas;
    double micVolume = 1.0;
    double systemVolume = 1.0;
    CursorStyle cursor;
    CameraStyle camera;
    std::vector<CameraSegment> cameraSegments;
    CaptionStyle captions;
    std::vector<CaptionLine> captionLines;
    VoiceStyle voice;
    std::optional<MusicTrack> music;

    bool operator==(const EditProject&) const = default;

    // A new project: one segment over the whole recording at speed 1.
    static EditProject make(double duration);

    // --- Document (EditProject.cpp) ---
    // Missing keys take their defaults but "segments" is required; a wrong
    // type or unknown enumeration text throws JsonError.
    static EditProject fromJson(const Json::Value& v);
    Json::Value toJson() const;
    static EditProject decode(std::string_view bytes);  // throws JsonError
    std::string encode() const;                         // pretty, keys sorted
    // <recording without extension>.kivo/project.json
    static std::filesystem::path fileFor(const std::filesystem::path& recording);
    // Writes project.json atomically; throws FileError.
    void save(const std::filesystem::path& recording) const;
    // Nothing when the recording has no project.json; throws JsonError when
    // it does not decode.
    static std::optional<EditProject> load(const std::filesystem::path& recording);
    // For a project read from disk, which may be damaged: bounds the clips to
    // a recording of that many seconds. Starts below 0 move to 0, ends past
    // the recording move to its end; clips left shorter than 0.1 s (or with
    // times that are not numbers) are dropped, and an empty timeline becomes
    // one clip over the whole recording.
    void clampTimeline(double sourceDuration);

    // --- Automatic zooms (AutoZooms.cpp) ---
    // Zooms around the log's clicks and drags, ordered by start.
    static std::vector<Zoom> autoZooms(const EventLog& log, double scale);
    // Replaces the automatic zooms: drops them and, when autoZoom is on and a
    // log is given, derives new ones that overlap no manual zoom.
    void regenerateAutoZooms(const EventLog* log);

    // The first project of a recording: the starred style preset, the camera
    // look of the recorded bubble and automatic zooms (PresetStore.cpp). Reads
    // the presets file; any thread.
    static EditProject makeDefault(double duration, const EventLog* log, const NewEditSettings& settings);
    // The same with the preset and the "clickHighlights" setting given.
    static EditProject makeDefault(double duration, const EventLog* log, const StylePreset& preset,
                                   bool clickHighlights);

    // --- Time mapping and clip edits (Timeline.cpp) ---
    double outputDuration() const;
    double outputStart(std::size_t segment) const;  // segment == count gives the duration
    std::optional<std::size_t> segmentIndex(double output) const;
    double sourceTime(double output) const;                 // clamped into the timeline
    std::optional<double> outputTime(double source) const;  // nothing when cut away
    double outputPosition(double source) const;             // cut-away moments sit at the next clip
    CameraStyle::Layout cameraLayout(double t) const;

    void split(double output);
    void cut(double fromOutput, double toOutput);
    void setSpeed(double speed, const std::string& segment);
    void deleteSegment(const std::string& segment);
    // Exactly one of start and end is given (recording times).
    void trim(const std::string& segment, std::optional<double> start, std::optional<double> end,
              double sourceDuration);

    std::optional<CaptionAt> caption(double t) const;

    // Source-time ranges mapped onto the output timeline, one piece per
    // segment they touch, in segment order. Segments with a speed that is not
    // above 0 map nothing.
    std::vector<TimeSpan> outputRegions(const std::vector<TimeSpan>& regions) const;

    // After the recording's movie was cut to [lower, upper]: every time moves
    // by −lower and is clipped to the new length; segments, zooms, camera
    // segments, caption words (and empty lines) wholly outside are dropped.
    // A timeline left empty becomes one clip over the new length.
    void followTrim(double lower, double upper);
    // The same for the project.json of a recording whose movie was cut:
    // read, follow, write back. Without a project nothing happens; one that
    // does not decode is left as it is. Failures are logged, never thrown.
    static void followTrimOnDisk(const std::filesystem::path& recording, double lower, double upper);
};

}  // namespace kivo
