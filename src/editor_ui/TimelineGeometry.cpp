/*
 * Converts between output seconds, recording seconds and pixels, and writes the matching labels.
 * The scale comes from pixelsPerSecond, and passing that one value on to the tick, chip, clip,
 * marker and tile functions is what keeps them aligned. Positions of zooms, clips and clicks go
 * through the project's own output mapping, so cuts and speeds are accounted for there. Nothing is
 * cached: after an edit or a resize the caller asks again.
 */
#include "editor_ui/TimelineGeometry.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo::TimelineGeometry {

namespace {
// Guards truncations against products such as 0.29 × 100 = 28.999…
constexpr double truncationSlack = 1e-9;
}  // namespace

// The floor keeps the division in pixelsPerSecond finite for an empty project: 800 px over 0 s
// gives 8000 px per second.
double displayedDuration(double outputDuration) {
    return std::max(outputDuration, 0.1);
}

double pixelsPerSecond(double width, double outputDuration) {
    return std::max(width, 1.0) / displayedDuration(outputDuration);
}

// At 20 px per second the steps 0.5, 1 and 2 give 10, 20 and 40 px, so 5 s (100 px) is chosen.
double tickStep(double pps) {
    static constexpr std::array<double, 10> steps{0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300};
    for (double step : steps) {
        if (step * pps >= 70) return step;
    }
    return 600;
}

std::vector<double> tickTimes(double duration, double step) {
    std::vector<double> times;
    // A zero step would never pass the duration and the loop would not end; the negated test also
    // rejects NaN.
    if (!(step > 0)) return times;
    for (int i = 0;; ++i) {
        // Multiplying instead of adding step by step keeps rounding errors from building up along
        // the ruler.
        const double t = i * step;
        if (t > duration + truncationSlack) break;
        times.push_back(t);
    }
    return times;
}

QString tickLabel(double seconds) {
    // Rounds before splitting into minutes and seconds, so 59.6 becomes 1:00 and not 0:60.
    const auto whole = static_cast<long long>(std::nearbyint(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString clock(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    // Everything below is split from one integer count of tenths, so the parts always agree: 59.99
    // s is 599 tenths and reads 0:59.9. The small addition stops a product just under a whole
    // tenth from losing that tenth.
    const auto tenths = static_cast<long long>(std::floor(seconds * 10 + 1e-6));
    const long long minutes = tenths / 600;
    const long long secs = (tenths / 10) % 60;
    return QStringLiteral("%1:%2.%3").arg(minutes).arg(secs, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

QString timeReadout(double currentTime, double outputDuration) {
    return clock(currentTime) + QStringLiteral(" / ") + clock(outputDuration);
}

QString speedText(double speed) {
    return QLocale().toString(speed) + QStringLiteral("×");
}

std::vector<SpeedItem> speedItems() {
    std::vector<SpeedItem> items;
    for (double speed : {0.5, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0}) {
        items.push_back({speed, speed == 1 ? QStringLiteral("1× (normal)") : speedText(speed)});
    }
    return items;
}

double labelSpeed(const EditProject& project, const std::optional<std::string>& selectedSegment, double currentTime) {
    if (selectedSegment) {
        for (const auto& segment : project.segments) {
            if (segment.id == *selectedSegment) return segment.speed;
        }
    }
    // Also reached when the selected id matches no segment, so a stale selection falls back to the
    // playhead.
    if (auto index = project.segmentIndex(currentTime)) return project.segments[*index].speed;
    return 1;
}

QString zoomScaleText(double scale) {
    return QLocale().toString(scale, 'f', 1) + QStringLiteral("×");
}

QString percentText(double value) {
    return QString::number(static_cast<long long>(std::round(value * 100))) + QStringLiteral("%");
}

QString exportPercentText(double fraction) {
    const double percent = fraction * 100;
    // The slack points away from zero, so 0.29 gives 29% although the product is 28.999…, while
    // 0.999 still gives 99%.
    const auto whole = static_cast<long long>(std::trunc(percent + (percent >= 0 ? 1 : -1) * truncationSlack));
    return QString::number(whole) + QStringLiteral("%");
}

std::vector<Chip> chips(const EditProject& project, double pps) {
    std::vector<Chip> result;
    for (std::size_t i = 0; i < project.zooms.size(); ++i) {
        const auto& zoom = project.zooms[i];
        const double s = project.outputPosition(zoom.start);
        const double e = project.outputPosition(zoom.end);
        if (e - s <= 0.05) continue;
        const double width = (e - s) * pps;
        // Keeps the zoom's index in the project, since skipped zooms make the position in this
        // list differ from it.
        result.push_back({i, s * pps, width, std::max(8.0, width)});
    }
    return result;
}

std::vector<Clip> clips(const EditProject& project, double pps) {
    std::vector<Clip> result;
    for (std::size_t i = 0; i < project.segments.size(); ++i) {
        const auto& segment = project.segments[i];
        // A segment from 2 s to 6 s at speed 2 lasts 2 s of output: at 50 px per second it is 100
        // px wide with a 98 px box.
        const double width = (segment.end - segment.start) / segment.speed * pps;
        result.push_back({i, project.outputStart(i) * pps, width, std::max(2.0, width - 2)});
    }
    return result;
}

std::vector<double> clickMarkers(const EditProject& project, const EventLog& log, double pps) {
    std::vector<double> result;
    for (const auto& event : log.events) {
        if (event.type != EventLog::Event::Kind::down) continue;
        if (event.button && *event.button == "right") continue;
        // A press without an output time gets no marker.
        if (auto output = project.outputTime(event.t)) result.push_back(*output * pps - 2);
    }
    return result;
}

int tileCount(double width) {
    // Rounds up so the last, partial tile is covered: 160 px needs 2 tiles, 161 px needs 3. The
    // slack stops a tiny excess from adding a tile, and a clip of no width still gets one.
    return std::max(1, static_cast<int>(std::ceil(width / tileWidth - truncationSlack)));
}

double tileSourceTime(const EditProject::Segment& segment, int tile, double pps) {
    // The tile's centre is turned into output seconds, then scaled by the speed: for a start of 10
    // s, speed 2 and 40 px per second, tile 0 is centred 1 s into the output and shows 12 s.
    return segment.start + ((tile + 0.5) * tileWidth / pps) * segment.speed;
}

PreviewFit fitPreview(QSizeF area, QSizeF canvas) {
    const double w = std::max(1.0, canvas.width());
    const double h = std::max(1.0, canvas.height());
    // The smaller ratio makes both sides fit: a 1920 × 1080 canvas in 960 × 600 gets scale 0.5,
    // giving a 960 × 540 picture 30 px from the top.
    const double scale = std::min(area.width() / w, area.height() / h);
    const QSizeF size(canvas.width() * scale, canvas.height() * scale);
    const QPointF topLeft((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    return {scale, QRectF(topLeft, size)};
}

QPointF canvasPoint(QPointF inPicture, double scale, double canvasHeight) {
    // An empty area gives scale 0 in fitPreview; the canvas's top-left corner is returned instead
    // of dividing by it.
    if (!(scale > 0)) return {0, canvasHeight};
    return {inPicture.x() / scale, canvasHeight - inPicture.y() / scale};
}

}  // namespace kivo::TimelineGeometry
