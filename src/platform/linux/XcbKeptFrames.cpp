#include "platform/linux/XcbKeptFrames.h"

namespace kivo {

XcbKeptFrames::XcbKeptFrames() : pool_(FramePool::make(kMaxPooled)) {}

XcbKeptFrames::Taken XcbKeptFrames::take(int width, int height) {
    bool recycled = false;
    // Not cleared: every pixel is grabbed, or was, into it.
    VideoFrame frame = pool_->take(width, height, false, &recycled);
    if (!recycled) {
        // New memory may sit where a buffer freed by the pool was: what was
        // kept of that one means nothing now. Buffers the pool let go of
        // leave their entries behind; past a bound they are all forgotten,
        // which costs only whole grabs.
        if (kept_.size() > size_t(2 * kMaxPooled)) kept_.clear();
        kept_[frame.pixels.get()] = KeptPicture();
    }
    return {frame, kept_[frame.pixels.get()]};
}

void XcbKeptFrames::invalidate(const QRegion& changed) {
    for (auto& [memory, kept] : kept_) kept.invalidate(changed);
}

void XcbKeptFrames::invalidateAll() {
    for (auto& [memory, kept] : kept_) kept.invalidateAll();
}

}  // namespace kivo
