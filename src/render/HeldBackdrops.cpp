#include "render/HeldBackdrops.h"

#include <cstring>
#include <random>

#include "platform/media/Yuv420Converter.h"

namespace kivo {

namespace {

// A buffer's notes beyond those of the frames in flight are stale: the pool
// dropped the buffer, or it was drawn by other code.
constexpr size_t kKept = 64;

// Where a BGRA buffer's stamp lies: the last eight bytes of its last row's
// pixels, when that lies past the 4:2:0 planes made in it; null otherwise.
uint8_t* stampOf(const VideoFrame& buffer) {
    if (!buffer.isValid() || buffer.format != VideoFrame::Format::bgra || buffer.width < 2 || buffer.height < 2)
        return nullptr;
    const size_t at = size_t(buffer.height - 1) * size_t(buffer.bytesPerRow) + size_t(buffer.width) * 4 - 8;
    const VideoFrame planes = Yuv420Converter::planesInPlace(buffer);
    const uint8_t* end = planes.pixels.get() + size_t(planes.height) * size_t(planes.bytesPerRow);
    return buffer.pixels.get() + at >= end ? buffer.pixels.get() + at : nullptr;
}

}  // namespace

// Stamps start at a random number: a buffer's bytes from before are unlikely to match one.
HeldBackdrops::HeldBackdrops() : next_(std::random_device()() | uint64_t(std::random_device()()) << 32) {}

std::optional<HeldBackdrops::Held> HeldBackdrops::take(const VideoFrame& buffer) {
    const uint8_t* at = stampOf(buffer);
    if (!at) return std::nullopt;
    uint64_t stamp = 0;
    std::memcpy(&stamp, at, sizeof stamp);
    std::lock_guard lock(mutex_);
    const auto found = held_.find(stamp);
    if (found == held_.end()) return std::nullopt;
    Held held = std::move(found->second);
    held_.erase(found);
    return held;
}

void HeldBackdrops::note(const VideoFrame& buffer, Held held) {
    uint8_t* at = stampOf(buffer);
    if (!at) return;
    std::lock_guard lock(mutex_);
    const uint64_t stamp = next_++;
    std::memcpy(at, &stamp, sizeof stamp);
    held_[stamp] = std::move(held);
    // Stamps grow with time: the first are the oldest.
    while (held_.size() > kKept) held_.erase(held_.begin());
}

}  // namespace kivo
