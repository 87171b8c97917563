#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/MediaTime.h"

namespace kivo {

// The screen recorder's working copy of the pauses, in exact media times on
// the host clock. Owned by one recorder and changed only on its capture queue.
struct PauseTimeline {
    // Finished pauses (pause command, resume command); only end > start kept.
    std::vector<std::pair<MediaTime, MediaTime>> gaps;
    std::optional<MediaTime> pausedAt;

    // Opens a pause unless one is open already.
    void pause(MediaTime at);
    // Closes the open pause, if any.
    void resume(MediaTime at);

    // Where a sample stamped t goes: shifted back by the earlier pauses, still
    // on the host clock; nothing when it falls into a pause and is dropped.
    std::optional<MediaTime> outputTime(MediaTime t) const;

    friend bool operator==(const PauseTimeline&, const PauseTimeline&) = default;
};

}  // namespace kivo
