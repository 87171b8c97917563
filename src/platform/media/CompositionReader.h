#pragma once

#include <memory>
#include <optional>

#include "platform/AudioBuffer.h"
#include "platform/MediaTime.h"
#include "platform/VideoFrame.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Composition.h"
#include "platform/media/VideoComposition.h"

namespace kivo {

// Renders a composition: output frames drawn by the video composition's
// compositor, delivered in order, and the audio tracks mixed by the audio mix
// into 48 kHz float stereo.
//
// Video: a decode thread walks the output frames ahead of the caller, decodes
// the source frames each one needs (FFmpeg's own threads, no hardware
// decoding) and hands them to a small pool of compositor workers; frames come
// back in output order. While output walks forward no source frame is decoded
// twice: a source frame shown by several output frames is shared.
// Audio is decoded and mixed on the calling thread, chunk by chunk.
//
// Video and audio are independent: one thread may pull frames while another
// pulls audio. seek() must not run while another thread is inside next*().
// Blocking throughout: never on the main thread.
//
// The three usual callers: an encoder pulls nextVideoFrame() and nextAudio()
// from zero to the end; a player seeks, then pulls frames (prepared ahead on
// the workers) and audio in chunks, and makes a new reader when its item is
// replaced; a frame grabber calls frame(t).
class CompositionReader {
public:
    struct Options {
        bool video = true;  // false: no decoding or compositing of pictures
        bool audio = true;
        int workers = 0;      // compositor threads; 0 picks a few for the machine
        int framesAhead = 0;  // output frames prepared ahead; 0 picks about two per worker
        // Composes a frame only once it is among the next `workers` due,
        // though decoded further ahead: by then the decoder has let go of
        // most pictures, which the compositor may draw into rather than copy.
        // For an encoder, which takes frames at its own pace.
        bool composeLate = false;
        int decoderThreads = 0;  // per picture decoder; 0: the decoder's own choice, about one a core
    };

    // Without a video composition, frames are not available (nextVideoFrame
    // returns nothing); without an audio mix every track plays at volume 1.
    // Opens nothing yet; sources are opened when first read.
    CompositionReader(Composition composition, std::optional<VideoComposition> video, AudioMix mix, Options options);
    CompositionReader(Composition composition, std::optional<VideoComposition> video, AudioMix mix = {});
    ~CompositionReader();  // stops and joins the threads
    CompositionReader(const CompositionReader&) = delete;
    CompositionReader& operator=(const CompositionReader&) = delete;

    const Composition& composition() const;
    MediaTime duration() const;  // the composition's duration
    // Output frames lie at k x frameDuration for k = 0 … frameCount() − 1, the
    // last one starting before the duration. 0 without a video composition.
    int64_t frameCount() const;
    bool hasAudio() const;  // the composition has at least one audio track

    // The next output frame (its time is the output time), or nothing at the
    // end or after cancel(). Throws MediaError when a source cannot be opened
    // or the compositor fails the frame, and MovieEndedEarly when a frame
    // needs a source past where it could be read (cut short, damaged); the
    // reader then stays failed until seek().
    std::optional<VideoFrame> nextVideoFrame();

    // The next mixed audio, at most maxFrames sample frames, timed in output
    // time; nothing at the end of the composition or after cancel(). Empty
    // track time and gaps are silence, and so is a source track shorter than
    // its edit. Throws MediaError on a source that cannot be read, and
    // MovieEndedEarly when one stops before its edit's sound was read.
    std::optional<AudioBuffer> nextAudio(int maxFrames = 4800);

    // Exact: the next frame is the one shown at t (the frame whose interval
    // holds t), the next audio starts at t to the sample. Clears cancel() and
    // a failure.
    void seek(MediaTime t);

    // One frame, shown at t (clamped into the composition); a seek and a pull.
    // Throws MediaError when there is none (an empty composition).
    VideoFrame frame(MediaTime t);

    // Any thread: pending and later next*() calls return nothing until seek().
    void cancel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
