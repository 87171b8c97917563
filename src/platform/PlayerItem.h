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
    // Moves the reader to `start`, keeping what it has open (files,
    // decoders, threads), as makeReader(start) would place a new one; false
    // when it can't, and the caller makes a new reader. Never while another
    // thread is inside next*().
    virtual bool seek(MediaTime start) {
        (void)start;
        return false;
    }
    // Any thread: a pending or later next*() may return nothing early (read
    // as the end) until seek(), so a reader busy on a picture no longer
    // wanted is let go quickly. Doing nothing is allowed.
    virtual void cancel() {}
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
