#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <QRegion>

#include "platform/FramePool.h"
#include "platform/VideoFrame.h"

namespace kivo {

// A picture kept from tick to tick, and what of it no longer matches the
// screen: only that part is grabbed again.
struct KeptPicture {
    // A region of more pieces than this is grabbed whole.
    static constexpr int kMaxStalePieces = 64;

    QRegion stale;
    bool whole = true;  // nothing of it can be trusted

    void invalidate(const QRegion& changed) {
        if (whole) return;
        stale += changed;
        if (stale.rectCount() > kMaxStalePieces) invalidateAll();
    }
    void invalidateAll() {
        whole = true;
        stale = QRegion();
    }
    void refreshed() {
        whole = false;
        stale = QRegion();
    }
};

// The capture's frames, from a FramePool of their own: a buffer comes back
// only when no consumer holds it any more, so a slow encoder never sees its
// frame change, and it comes back with the picture last grabbed into it, so
// only what changed on screen since is grabbed again. Capture thread only.
class XcbKeptFrames {
public:
    struct Taken {
        VideoFrame frame;
        KeptPicture& kept;  // what of frame's picture still matches the screen
    };

    XcbKeptFrames();

    // A frame of that size, its pixels as last left (unknown for new memory,
    // whose kept picture is then whole).
    Taken take(int width, int height);
    // The screen changed there, in the coordinates the kept pictures share.
    void invalidate(const QRegion& changed);
    void invalidateAll();

private:
    // Enough for every frame the recorder's and the writer's queues may hold
    // when the encoder falls behind: a fresh buffer costs 8 MB of fresh pages
    // on every frame of a backlog.
    static constexpr int kMaxPooled = 16;

    std::shared_ptr<FramePool> pool_;
    // By the memory of each buffer handed out; a buffer not listed (or whose
    // memory is new) is grabbed whole.
    std::unordered_map<const uint8_t*, KeptPicture> kept_;
};

}  // namespace kivo
