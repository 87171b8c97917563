// Time mapping between recording and output time, clip edits, the camera
// layout and caption in force, and following a trim of the recording.
#include <algorithm>
#include <cmath>

#include "model/EditProject.h"
#include "platform/Uuid.h"

namespace kivo {

namespace {
// Speed divides the length, so it must not be zero: a segment from 4 to 10 s at speed 2 takes 3 s
// of output.
double outputLength(const EditProject::Segment& s) {
    return (s.end - s.start) / s.speed;
}
}  // namespace

double EditProject::outputDuration() const {
    double sum = 0;
    for (const auto& s : segments) sum += outputLength(s);
    return sum;
}

// An index at or past the end gives the whole output duration, because the loop also stops at the
// last segment.
double EditProject::outputStart(std::size_t segment) const {
    double o = 0;
    for (std::size_t i = 0; i < segment && i < segments.size(); ++i) o += outputLength(segments[i]);
    return o;
}

std::optional<std::size_t> EditProject::segmentIndex(double output) const {
    if (segments.empty()) return std::nullopt;
    double o = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        o += outputLength(segments[i]);
        // The strict comparison gives a boundary to the segment that starts there. Negative times
        // fall into the first segment, and times past the end into the last one, below.
        if (output < o) return i;
    }
    return segments.size() - 1;
}

double EditProject::sourceTime(double output) const {
    if (segments.empty()) return 0;
    double o = 0;
    std::size_t i = 0;
    for (; i < segments.size(); ++i) {
        double d = outputLength(segments[i]);
        if (output < o + d) break;
        // The last segment's length is not added, so o stays at that segment's output start for
        // times past the end. With segments 0–4 at speed 1 and 10–14 at speed 2, output 5 gives 10
        // + 2 × 1 = 12, and output 9 is held at 14.
        if (i + 1 < segments.size()) o += d;
    }
    if (i == segments.size()) i = segments.size() - 1;
    const auto& s = segments[i];
    return s.start + s.speed * std::min(outputLength(s), std::max(0.0, output - o));
}

std::optional<double> EditProject::outputTime(double source) const {
    double o = 0;
    for (const auto& s : segments) {
        // Both ends count as inside, so a source time shared by two adjoining segments maps to the
        // earlier one. A time that was cut away has no output time.
        if (s.start <= source && source <= s.end) return o + (source - s.start) / s.speed;
        o += outputLength(s);
    }
    return std::nullopt;
}

double EditProject::outputPosition(double source) const {
    double o = 0;
    for (const auto& s : segments) {
        // A source time inside a gap lands where the next segment begins, and one after the last
        // segment lands at the output's end. This relies on segments being in source order.
        if (s.start > source) return o;
        if (source <= s.end) return o + (source - s.start) / s.speed;
        o += outputLength(s);
    }
    return o;
}

CameraStyle::Layout EditProject::cameraLayout(double t) const {
    // Searching from the back lets the later entry win where camera segments overlap. The end is
    // exclusive, so at that instant another segment or the project's own layout takes over.
    for (auto it = cameraSegments.rbegin(); it != cameraSegments.rend(); ++it)
        if (it->start <= t && t < it->end) return it->layout;
    return camera.layout;
}

void EditProject::split(double output) {
    auto i = segmentIndex(output);
    if (!i) return;
    double s = sourceTime(output);
    Segment& seg = segments[*i];
    // Both pieces must keep at least 0.1 s of source time, otherwise the split is silently
    // refused.
    if (!(s - seg.start >= 0.1 && seg.end - s >= 0.1)) return;
    // The copy keeps the speed, so output times stay as they were. The first half must be
    // shortened before the insert, which can invalidate seg.
    Segment second = seg;
    second.id = Uuid::make();
    second.start = s;
    seg.end = s;
    segments.insert(segments.begin() + std::ptrdiff_t(*i) + 1, second);
}

// For one segment 0–10 at speed 1, cutting 2 to 5 first splits it into 0–2, 2–5 and 5–10, then
// drops the middle piece.
void EditProject::cut(double a, double b) {
    if (!(b - a > 0.01)) return;
    split(b);
    split(a);
    std::vector<Segment> kept;
    double o = 0;
    for (const auto& s : segments) {
        double d = outputLength(s);
        // The half-millisecond margin absorbs rounding in the summed lengths. A segment that a
        // refused split left reaching beyond the range is kept whole.
        bool inside = o >= a - 0.0005 && o + d <= b + 0.0005;
        if (!inside) kept.push_back(s);
        o += d;
    }
    // A cut that covers everything removes nothing, so the project is not left without segments.
    if (!kept.empty()) segments = std::move(kept);
}

void EditProject::setSpeed(double speed, const std::string& segment) {
    for (auto& s : segments)
        if (s.id == segment) {
            // Changing the speed moves the output position of every later segment, while source
            // times stay put.
            s.speed = std::min(4.0, std::max(0.5, speed));
            return;
        }
}

void EditProject::deleteSegment(const std::string& segment) {
    if (segments.size() <= 1) return;
    std::erase_if(segments, [&](const Segment& s) { return s.id == segment; });
}

void EditProject::trim(const std::string& segment, std::optional<double> start, std::optional<double> end,
                       double sourceDuration) {
    auto it = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.id == segment; });
    if (it == segments.end()) return;
    auto i = std::size_t(it - segments.begin());
    Segment& s = *it;
    if (start) {
        double lower = i > 0 ? std::max(segments[i - 1].end, 0.0) : 0.0;
        // The start cannot run into the previous segment or come closer than 0.1 s to the end.
        // With a predecessor ending at 3, moving the start of 5–8 to 1 gives 3, and moving it to
        // 7.95 gives 7.9.
        s.start = std::min(s.end - 0.1, std::max(lower, *start));
    }
    if (end) {
        double upper = i + 1 < segments.size() ? segments[i + 1].start : sourceDuration;
        // The new start is already in place here, so the minimum length is measured from it when
        // both edges move.
        s.end = std::max(s.start + 0.1, std::min(upper, *end));
    }
    s.start = std::max(s.start, 0.0);
    s.end = std::min(s.end, sourceDuration);
}

std::optional<EditProject::CaptionAt> EditProject::caption(double t) const {
    auto firstStart = [](const CaptionLine& l) { return l.words.empty() ? 0.0 : l.words.front().start; };
    for (std::size_t k = captionLines.size(); k-- > 0;) {
        const CaptionLine& line = captionLines[k];
        // A line, like each word counted below, becomes active 0.05 s early. Searching backwards
        // finds the latest line that has begun.
        if (!(firstStart(line) <= t + 0.05)) continue;
        double limit = (line.words.empty() ? 0.0 : line.words.back().end) + 0.6;
        // A line lingers 0.6 s after its last word unless the next one starts sooner: with an end
        // at 4.0 and a next start at 4.3, the limit is 4.3 rather than 4.6.
        if (k + 1 < captionLines.size()) limit = std::min(limit, firstStart(captionLines[k + 1]));
        if (t > limit) return std::nullopt;
        int spoken = 0;
        for (const auto& w : line.words)
            if (w.start <= t + 0.05) ++spoken;
        return CaptionAt{k, spoken};
    }
    return std::nullopt;
}

std::vector<TimeSpan> EditProject::outputRegions(const std::vector<TimeSpan>& regions) const {
    std::vector<TimeSpan> out;
    double base = 0;
    for (const auto& s : segments) {
        if (!(s.speed > 0)) continue;  // no place on the output timeline
        for (const auto& r : regions) {
            // Regions that merely touch a segment are skipped, and one that spans a cut yields a
            // piece per segment. With segments 0–4 at speed 1 and 10–14 at speed 2, region 3–11
            // becomes 3–4 and 4–4.5.
            if (r.end > s.start && s.end > r.start) {
                double a = std::max(r.start, s.start);
                double b = std::min(r.end, s.end);
                out.push_back({(a - s.start) / s.speed + base, (b - s.start) / s.speed + base});
            }
        }
        base += (s.end - s.start) / s.speed;
    }
    return out;
}

void EditProject::followTrim(double lower, double upper) {
    const double length = std::max(upper - lower, 0.0);
    auto clip = [length](double t) { return std::clamp(t, 0.0, length); };
    // Kept when it overlaps the new range with some length.
    auto move = [&](double& start, double& end) {
        // The times are changed only after this test passes. For a trim to 5–20, an item at 3–8
        // becomes 0–3.
        if (!(end > lower && start < upper)) return false;
        start = clip(start - lower);
        end = clip(end - lower);
        return true;
    };

    std::vector<Segment> kept;
    for (auto s : segments)
        if (move(s.start, s.end) && s.end > s.start) kept.push_back(s);
    // If no segment survives, one new segment at normal speed covers the whole trimmed recording.
    if (kept.empty() && length > 0) kept.push_back({Uuid::make(), 0, length, 1});
    segments = std::move(kept);

    std::vector<Zoom> keptZooms;
    for (auto z : zooms) {
        if (!move(z.start, z.end) || !(z.end > z.start)) continue;
        // The point in force at the new start keeps applying from 0; points
        // past the new end are dropped unless that would leave none.
        std::vector<Focus> points = z.focus;
        std::stable_sort(points.begin(), points.end(), [](const Focus& a, const Focus& b) { return a.t < b.t; });
        std::vector<Focus> moved;
        for (const auto& f : points) {
            Focus m = f;
            // With lower at 5, points at 1, 4 and 9 become a single point at 0, taken from the one
            // at 4, and a point at 4.
            m.t = f.t - lower;
            if (m.t <= 0) {  // the latest of these is the one in force at 0
                m.t = 0;
                if (!moved.empty() && moved.back().t == 0)
                    moved.back() = m;
                else
                    moved.push_back(m);
            } else if (m.t <= length) {
                moved.push_back(m);
            }
        }
        // Here every point lay past the new end. The earliest is held at the end, so the zoom
        // keeps a place to centre on.
        if (moved.empty() && !points.empty()) moved.push_back({length, points.front().x, points.front().y});
        z.focus = std::move(moved);
        keptZooms.push_back(std::move(z));
    }
    zooms = std::move(keptZooms);

    std::vector<CameraSegment> keptCamera;
    for (auto c : cameraSegments)
        if (move(c.start, c.end) && c.end > c.start) keptCamera.push_back(c);
    cameraSegments = std::move(keptCamera);

    std::vector<CaptionLine> keptLines;
    for (auto line : captionLines) {
        std::vector<CaptionWord> words;
        // Unlike segments and zooms, words need no length of their own, so a zero-length word
        // inside the range is kept. A line left with no words is dropped.
        for (auto w : line.words)
            if (move(w.start, w.end)) words.push_back(w);
        if (words.empty()) continue;
        line.words = std::move(words);
        keptLines.push_back(std::move(line));
    }
    captionLines = std::move(keptLines);
}

}  // namespace kivo
