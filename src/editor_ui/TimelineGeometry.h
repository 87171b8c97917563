#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "model/EditProject.h"
#include "model/EventLog.h"

namespace kivo {

// Where the editor's timeline puts things and how it writes times and
// numbers. Pure functions of the project and the available space, so the
// widgets only paint what these return. Lengths are pixels; times are output
// seconds unless named otherwise.
namespace TimelineGeometry {

// Lane positions from the top of the timeline.
inline constexpr double rulerHeight = 22;
inline constexpr double zoomLaneTop = 24;
inline constexpr double zoomLaneHeight = 28;
inline constexpr double clipLaneTop = 58;
inline constexpr double clipLaneHeight = 64;
inline constexpr double clipHeight = 56;
inline constexpr double clipTop = clipLaneTop + (clipLaneHeight - clipHeight) / 2;
inline constexpr double cameraLaneTop = 126;
inline constexpr double chipTop = 3;  // within the zoom lane
inline constexpr double chipHeight = 22;
inline constexpr double tileWidth = 80;

// The timeline's height in the editor view.
inline double height(bool hasCamera) {
    return hasCamera ? 176 : 150;
}

// Pixels per second of output for the available width: the whole output
// (at least 0.1 s) fills at least 1 pixel.
double pixelsPerSecond(double width, double outputDuration);
double displayedDuration(double outputDuration);  // max(D, 0.1)

// The first of 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300 s whose ticks are at
// least 70 px apart; 600 s otherwise.
double tickStep(double pps);
// 0, step, 2 step … up to and including the duration.
std::vector<double> tickTimes(double duration, double step);
// "m:ss", the seconds rounded to the nearest whole (halves to even).
QString tickLabel(double seconds);

// "m:ss.t" with the tenths cut, never negative: 65.37 gives 1:05.3.
QString clock(double seconds);
// The toolbar's readout: "<playhead> / <output duration>".
QString timeReadout(double currentTime, double outputDuration);

// Speeds in the locale's number format followed by "×" ("1.5×").
QString speedText(double speed);
// The speed menu's items in order with their titles ("1× (normal)").
struct SpeedItem {
    double speed;
    QString title;
};
std::vector<SpeedItem> speedItems();
// The speed the menu's label shows: the selected clip, else the clip under the
// playhead, else 1.
double labelSpeed(const EditProject& project, const std::optional<std::string>& selectedSegment, double currentTime);

// A zoom's scale with one fraction digit ("2.0×").
QString zoomScaleText(double scale);
// Whole percent, halves away from zero ("13%" for 0.125).
QString percentText(double value);
// An export's progress, truncated ("99%" for 0.999).
QString exportPercentText(double fraction);

// One zoom chip: x and width of its box (at least 8 px wide), the zoom's
// index in the project.
struct Chip {
    std::size_t zoom;
    double x;
    double width;     // as given by the output span
    double boxWidth;  // max(8, width)
};
// Zooms that show at least 0.05 s of output, in the project's order.
std::vector<Chip> chips(const EditProject& project, double pps);

// One clip per segment: left edge and width from the output time.
struct Clip {
    std::size_t segment;
    double x;
    double width;     // output length × pps
    double boxWidth;  // max(2, width − 2), so clips are 2 px apart
};
std::vector<Clip> clips(const EditProject& project, double pps);

// Left edges of the click markers (4 px dots centred on each kept press of a
// button other than the right one).
std::vector<double> clickMarkers(const EditProject& project, const EventLog& log, double pps);

// The filmstrip of a clip: its tile count and the recording time under the
// centre of each tile.
int tileCount(double width);
double tileSourceTime(const EditProject::Segment& segment, int tile, double pps);

// The playhead bar's left edge (2 px wide, centred on the time).
inline double playheadX(double currentTime, double pps) {
    return currentTime * pps - 1;
}

// The preview picture: the canvas fitted into the area, centred.
struct PreviewFit {
    double scale;
    QRectF picture;
};
PreviewFit fitPreview(QSizeF area, QSizeF canvas);
// A point in the picture (from its top-left, pixels) as a canvas point with
// the origin at the bottom-left.
QPointF canvasPoint(QPointF inPicture, double scale, double canvasHeight);

}  // namespace TimelineGeometry
}  // namespace kivo
