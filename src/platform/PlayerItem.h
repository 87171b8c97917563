#pragma once

#include <memory>
#include <optional>

#include "platform/AudioBuffer.h"
#include "platform/MediaTime.h"
#include "platform/VideoFrame.h"

namespace kivo {

// Reads one item's finished pictures and mixed sound from a start time on,
// in time order. Blocking; one thread at a time (the player's workers).
class PlayerItemReader {
public:
    virtual ~PlayerItemReader() = default;
    // Nothing at the end. Frame times are item times.
    virtual std::optional<VideoFrame> nextVideoFrame() = 0;
    // 48 kHz stereo float; nothing at the end or for an item without sound.
    virtual std::optional<AudioBuffer> nextAudio() = 0;
};

// Something a media player plays: a movie file or an edited composition.
// Immutable once made; shared between the player and its workers.
class PlayerItem {
public:
    virtual ~PlayerItem() = default;
    virtual MediaTime duration() const = 0;
    enum class Stream { video, audio };
    // Any thread: a reader of the pictures or of the sound from `start` on
    // (a video reader gives no sound and an audio reader no pictures).
    // Throws MediaError when the item can't be read.
    virtual std::unique_ptr<PlayerItemReader> makeReader(MediaTime start, Stream stream) const = 0;
};

}  // namespace kivo
