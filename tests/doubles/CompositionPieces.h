#pragma once

// Checks of a composition track's edits written in seconds at the edit
// timescale (600), shared by the composition and the edit builder tests.

#include <gtest/gtest.h>

#include <vector>

#include "platform/media/Composition.h"

namespace kivo::test {

inline MediaTime s600(double seconds) {
    return MediaTime::fromSeconds(seconds, 600);
}
inline TimeRange span(double from, double to) {
    return TimeRange::fromStartEnd(s600(from), s600(to));
}

// One edit: source seconds [source, sourceEnd) placed at output [at, end).
struct Piece {
    double source, sourceEnd, at, end;
};

inline void expectPieces(const CompositionTrack& track, const std::vector<Piece>& pieces) {
    ASSERT_EQ(track.edits().size(), pieces.size()) << "track " << track.trackID();
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const CompositionEdit& e = track.edits()[i];
        EXPECT_EQ(e.sourceRange, span(pieces[i].source, pieces[i].sourceEnd));
        EXPECT_EQ(e.target, span(pieces[i].at, pieces[i].end));
    }
}

}  // namespace kivo::test
