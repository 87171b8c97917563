#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/MediaTime.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

// One piece of a composition track: a range of a source movie's track placed
// at an output time. When target and source durations differ the piece plays
// faster or slower (audio keeps its pitch).
struct CompositionEdit {
    std::filesystem::path source;
    int sourceTrackID = 0;  // as in MediaTrack
    TimeRange sourceRange;  // source time
    TimeRange target;       // output time

    // The source time shown at an output time inside target, mapped linearly
    // (exact rational arithmetic, rounded to the source range's timescale
    // units only when the ratio needs it).
    MediaTime sourceTime(MediaTime outputTime) const;
    bool isScaled() const { return sourceRange.duration != target.duration; }

    bool operator==(const CompositionEdit&) const = default;
};

// A track of a composition: edits in output order, never overlapping. Time
// not covered by an edit is empty (no picture, silence).
class CompositionTrack {
public:
    CompositionTrack(int trackID, MediaTrack::Kind kind) : trackID_(trackID), kind_(kind) {}

    int trackID() const { return trackID_; }
    MediaTrack::Kind kind() const { return kind_; }
    const std::vector<CompositionEdit>& edits() const { return edits_; }
    // End of the last edit; zero when empty.
    MediaTime duration() const;

    // Places sourceRange of the source track at output time `at`. Edits at or
    // after `at` move later by the range's duration (an edit across `at` is
    // split); a time past the end leaves empty time before the piece. Throws
    // MediaError for an empty or invalid range or time.
    void insert(const std::filesystem::path& source, int sourceTrackID, TimeRange sourceRange, MediaTime at);

    // Stretches what plays in `range` (output time) to last `duration`;
    // everything after it moves by the difference. Edits across the range's
    // edges are split first. A no-op for an empty range.
    void scale(TimeRange range, MediaTime duration);

    // The edit playing at an output time (half-open target ranges).
    const CompositionEdit* edit(MediaTime outputTime) const;

    bool operator==(const CompositionTrack&) const = default;

private:
    // Splits the edit across t (if any) into two at t.
    void splitAt(MediaTime t);

    int trackID_;
    MediaTrack::Kind kind_;
    std::vector<CompositionEdit> edits_;
};

// Tracks of edits at exact media times. A value: copies are independent.
class Composition {
public:
    // Adds an empty track; its ID is 1-based in the order added. The reference
    // stays valid while the composition lives (adding tracks moves none).
    CompositionTrack& addTrack(MediaTrack::Kind kind);

    const std::deque<CompositionTrack>& tracks() const { return tracks_; }
    std::vector<const CompositionTrack*> tracks(MediaTrack::Kind kind) const;
    CompositionTrack* track(int trackID);
    const CompositionTrack* track(int trackID) const;

    // The latest end over all tracks.
    MediaTime duration() const;

    // A composition playing a whole movie: one track per video and audio
    // track of the file, in file order, each over the track's own range.
    static Composition ofMovie(const MediaAsset& asset);

    bool operator==(const Composition&) const = default;

private:
    std::deque<CompositionTrack> tracks_;
};

}  // namespace kivo
