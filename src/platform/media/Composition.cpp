/*
 * Keeps each track as a list of edits sorted by output start, and changes that list by inserting
 * and scaling. Both changes split the edits at the affected times first, so that each edit can
 * then be moved or mapped as a whole. Output and source time are related linearly in rational
 * arithmetic, with 128-bit intermediates. A composition finds its tracks by their place in the
 * order added.
 */
#include "platform/media/Composition.h"

#include <algorithm>

namespace kivo {

namespace {

using i128 = __int128;

// Euclid's algorithm on the magnitudes. With one argument 0 it gives the other's magnitude, with
// both 0 it gives 0, so the caller divides only when the result is above 1.
i128 gcd(i128 a, i128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        i128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// start + (t − start) × newDuration / oldDuration: exact when the result's
// timescale fits (it may be finer than the inputs': half of 1/1 s is 1/2 s),
// else rounded to the nanosecond.
MediaTime mapScaled(MediaTime t, MediaTime start, MediaTime oldDuration, MediaTime newDuration) {
    // For a start of 1 s and 4 s squeezed into 2 s, t = 2 s has offset 1, value 2 and scale 4,
    // which reduces to 1/2 and gives 1.5 s.
    MediaTime offset = t - start;
    if (!offset.isValid() || oldDuration.value == 0) return start;
    i128 value = i128(offset.value) * newDuration.value * oldDuration.timescale;
    i128 scale = i128(offset.timescale) * oldDuration.value * newDuration.timescale;
    // The sign moves to the value: the range check and the rounding below expect a positive scale.
    if (scale < 0) {
        value = -value;
        scale = -scale;
    }
    // Reduced before the range check, so that a result is rounded only when its lowest terms don't
    // fit.
    i128 g = gcd(value, scale);
    if (g > 1) {
        value /= g;
        scale /= g;
    }
    // Only an invalid new duration leaves no scale, and maps to no time.
    if (scale == 0) return MediaTime::invalid();
    if (scale <= INT32_MAX && value <= INT64_MAX && value >= INT64_MIN)
        return start + MediaTime{int64_t(value), int32_t(scale)};
    const i128 ns = MediaTime::kDefaultTimescale;
    i128 q = value * ns / scale;
    i128 r = value * ns % scale;
    // The division truncates toward zero and the remainder has the value's sign, so halves round
    // away from zero. With a scale of 3, a remainder of 2 moves q by one and a remainder of 1
    // doesn't.
    if (2 * (r < 0 ? -r : r) >= scale) q += value < 0 ? -1 : 1;
    return start + MediaTime{int64_t(q), MediaTime::kDefaultTimescale};
}

}  // namespace

// A source range of 4–8 s shown at 10–12 s: output 11 s maps to 12 s on the stretched line from 10
// s, and moving that line to the source's start gives 6 s.
MediaTime CompositionEdit::sourceTime(MediaTime outputTime) const {
    if (!isScaled()) return sourceRange.start + (outputTime - target.start);
    return mapScaled(outputTime, target.start, target.duration, sourceRange.duration) - target.start +
           sourceRange.start;
}

MediaTime CompositionTrack::duration() const {
    return edits_.empty() ? MediaTime::zero() : edits_.back().target.end();
}

// A time on an edit's edge or in empty time splits nothing. Edits don't overlap, so at most one
// holds t.
void CompositionTrack::splitAt(MediaTime t) {
    for (size_t i = 0; i < edits_.size(); ++i) {
        CompositionEdit& e = edits_[i];
        if (!(t > e.target.start && t < e.target.end())) continue;
        // Taken while the edit still has its full ranges, which set the ratio; both halves then
        // meet at this source time.
        MediaTime sourceSplit = e.sourceTime(t);
        CompositionEdit second = e;
        second.target = TimeRange::fromStartEnd(t, e.target.end());
        second.sourceRange = TimeRange::fromStartEnd(sourceSplit, e.sourceRange.end());
        e.target = TimeRange::fromStartEnd(e.target.start, t);
        e.sourceRange = TimeRange::fromStartEnd(e.sourceRange.start, sourceSplit);
        // The insertion may move the vector's elements, so `e` must not be used after it.
        edits_.insert(edits_.begin() + long(i) + 1, std::move(second));
        return;
    }
}

void CompositionTrack::insert(const std::filesystem::path& source, int sourceTrackID, TimeRange sourceRange,
                              MediaTime at) {
    if (sourceRange.isEmpty() || !at.isValid() || at < MediaTime::zero())
        throw MediaError("A piece of \"" + source.filename().string() + "\" could not be placed in the edit.");
    // After the split no edit lies across `at`, so moving those that start there or later opens a
    // gap of exactly the new piece's length.
    splitAt(at);
    for (CompositionEdit& e : edits_)
        if (e.target.start >= at) e.target.start += sourceRange.duration;
    CompositionEdit edit{source, sourceTrackID, sourceRange, TimeRange(at, sourceRange.duration)};
    // The first edit after the gap; inserting before it keeps the list sorted, which edit() and
    // duration() rely on.
    auto position =
        std::find_if(edits_.begin(), edits_.end(), [&](const CompositionEdit& e) { return e.target.start >= at; });
    edits_.insert(position, std::move(edit));
}

// Scaling 2–6 s to last 2 s turns an edit at 4–6 s into 3–4 s and moves one at 8 s to 6 s. A
// duration of zero removes what plays in the range and closes the gap.
void CompositionTrack::scale(TimeRange range, MediaTime duration) {
    if (range.isEmpty() || !duration.isValid() || duration < MediaTime::zero()) return;
    MediaTime end = range.end();
    splitAt(range.start);
    splitAt(end);
    MediaTime shift = duration - range.duration;
    std::vector<CompositionEdit> kept;
    kept.reserve(edits_.size());
    for (CompositionEdit& e : edits_) {
        if (e.target.start >= end) {
            e.target.start += shift;
        } else if (e.target.start >= range.start) {
            // Both ends go through the same mapping, so edits that touched still touch even when
            // times are rounded. The source range stays as it is, which changes the edit's speed.
            MediaTime s = mapScaled(e.target.start, range.start, range.duration, duration);
            MediaTime f = mapScaled(e.target.end(), range.start, range.duration, duration);
            e.target = TimeRange::fromStartEnd(s, f);
            if (e.target.duration <= MediaTime::zero()) continue;  // scaled down to nothing
        }
        kept.push_back(std::move(e));
    }
    edits_ = std::move(kept);
}

// Finds the first edit starting after the time; only the one before it can be playing. Null in
// empty time, before the first edit and from the last one's end on.
const CompositionEdit* CompositionTrack::edit(MediaTime outputTime) const {
    auto it = std::upper_bound(edits_.begin(), edits_.end(), outputTime,
                               [](MediaTime t, const CompositionEdit& e) { return t < e.target.start; });
    if (it == edits_.begin()) return nullptr;
    --it;
    return it->target.contains(outputTime) ? &*it : nullptr;
}

CompositionTrack& Composition::addTrack(MediaTrack::Kind kind) {
    // The ID is the index plus one, which both track() lookups depend on.
    tracks_.emplace_back(int(tracks_.size()) + 1, kind);
    return tracks_.back();
}

std::vector<const CompositionTrack*> Composition::tracks(MediaTrack::Kind kind) const {
    std::vector<const CompositionTrack*> out;
    for (const CompositionTrack& t : tracks_)
        if (t.kind() == kind) out.push_back(&t);
    return out;
}

CompositionTrack* Composition::track(int trackID) {
    return trackID >= 1 && trackID <= int(tracks_.size()) ? &tracks_[size_t(trackID - 1)] : nullptr;
}

const CompositionTrack* Composition::track(int trackID) const {
    return trackID >= 1 && trackID <= int(tracks_.size()) ? &tracks_[size_t(trackID - 1)] : nullptr;
}

MediaTime Composition::duration() const {
    MediaTime d = MediaTime::zero();
    for (const CompositionTrack& t : tracks_) d = max(d, t.duration());
    return d;
}

// Other kinds of track are skipped, so IDs here can differ from the file's: of video, other and
// audio, the audio gets ID 2. The edit keeps the file's own ID for reading.
Composition Composition::ofMovie(const MediaAsset& asset) {
    Composition c;
    for (const MediaTrack& t : asset.tracks()) {
        if (t.kind == MediaTrack::Kind::other) continue;
        CompositionTrack& track = c.addTrack(t.kind);
        // Placed at its own start, so a track that begins late has empty time before it. A track
        // with an empty range stays without edits, as insert() would throw.
        if (!t.timeRange.isEmpty()) track.insert(asset.path(), t.trackID, t.timeRange, t.timeRange.start);
    }
    return c;
}

}  // namespace kivo
