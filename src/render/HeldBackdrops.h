#pragma once

#include <QRect>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/VideoFrame.h"

namespace kivo {

// What the export's recycled frame buffers still hold. A frame built from a
// backdrop's planes holds the backdrop's bytes everywhere but in a few
// rectangles (the screen, what is drawn over it, the camera), so a buffer
// that comes back from the pool needs only those put back, not the whole
// backdrop copied again. Each noted buffer carries a stamp in its last BGRA
// row, past its 4:2:0 planes: anyone who draws the buffer in BGRA overwrites
// it, so a buffer drawn by other code is never taken for one of ours. Any
// thread.
class HeldBackdrops {
public:
    struct Held {
        int64_t backdrop = 0;      // the backdrop planes' QImage::cacheKey
        std::vector<QRect> dirty;  // where the buffer holds something else, in luma pixels
    };

    HeldBackdrops();

    // What a recycled BGRA buffer, not yet written, holds when its stamp is
    // one of ours; forgotten either way, as the caller is about to write it.
    std::optional<Held> take(const VideoFrame& buffer);
    // Notes what `buffer` (the BGRA frame as the pool gave it, its planes
    // now written) holds, and stamps it.
    void note(const VideoFrame& buffer, Held held);

private:
    std::mutex mutex_;  // guards the fields below
    uint64_t next_ = 0;
    std::map<uint64_t, Held> held_;
};

}  // namespace kivo
