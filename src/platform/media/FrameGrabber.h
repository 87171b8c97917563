#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/MediaTime.h"

namespace kivo {

// Pictures of a movie's first video track, turned upright by the track's
// display matrix and scaled down to fit a size with their aspect kept, never
// enlarged (an empty size keeps the size); Format_ARGB32_Premultiplied.
// Blocking; never on the main thread; one thread at a time.
//
// An open grabber takes many pictures from one movie cheaply: within the
// tolerance either way of an asked time any picture shown there will do, so
// it takes the one that costs least to reach: a key frame when one lies
// within the tolerance, otherwise the first picture of the window, decoded
// from the key frame before it with the loop filter and non-reference frames
// left out (or from where the last picture left the decoder, when that is
// nearer). Pictures taken so are for small images: exact ones come from
// image().
class FrameGrabber {
public:
    // Throws MediaError for a movie without pictures or that can't be read.
    FrameGrabber(const std::filesystem::path& movie, QSize maxSize, MediaTime tolerance);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // A picture shown within the tolerance of `time`. Throws MediaError when
    // there is none, MovieEndedEarly when the movie was cut short (or could
    // not be read on) before the window.
    QImage grab(MediaTime time);

    // Pictures the decoder made so far (pictures it was allowed to leave out
    // are not counted).
    int64_t framesDecoded() const;

    // The picture shown at `time` (or, past the end, the last one when it
    // lies within `tolerance`; an invalid tolerance accepts any). Throws
    // MediaError.
    static QImage image(const std::filesystem::path& movie, MediaTime time, QSize maxSize,
                        MediaTime tolerance = MediaTime::invalid());

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
