#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/AudioBuffer.h"
#include "platform/MediaTime.h"
#include "platform/VideoFrame.h"
#include "platform/media/EncodeCancelled.h"
#include "platform/media/MovieWriter.h"

namespace kivo {

// The one decode-convert-encode-mux loop of the app: pulls pictures and sound
// from a source and writes them with a MovieWriter into a hidden work file
// beside the destination, renamed over it only once the file is complete. A
// failed or cancelled encode removes the work file and leaves an earlier file
// at the destination as it was. The work file is a HeldFile while it is
// written: a clean-up of leftovers removes it only once its writer is gone.
// Blocking; for workers and queues only.
class MovieEncoder {
public:
    // What is encoded. Pictures and sound are pulled from two threads at
    // once, each kind from one thread only.
    class Source {
    public:
        virtual ~Source() = default;
        virtual bool hasAudio() const = 0;
        // Nothing at the end. Pictures are BGRA, or 4:2:0 when the writer
        // only scales them.
        virtual std::optional<VideoFrame> nextVideoFrame() = 0;
        // Hands every buffer of sound to `append` until the end, until
        // `append` returns false, or until cancel().
        virtual void pumpAudio(const std::function<bool(AudioBuffer)>& append) = 0;
        // Any thread: both pulls end soon after, giving nothing more.
        virtual void cancel() = 0;
    };

    // A fraction 0…1, called from the encoding thread, never two at once:
    // min(frame time ÷ duration, 0.99) for every picture written, then 1 once
    // the file is in place.
    using Progress = std::function<void(double)>;

    struct Job {
        // settings.url is the destination; the writer gets the work file.
        MovieWriter::Settings settings;
        // The movie's length: progress is measured against it and the last
        // picture lasts until it.
        MediaTime duration;
        Progress progress;
        std::stop_token stop;
        // The reason given when the writer stopped without saying why.
        std::string failure = "the render stopped";
    };

    // Throws EncodeCancelled when the stop token ended it, MovieEndedEarly for
    // a source cut short, RecorderError::writerFailed with the reason for
    // anything else.
    static void encode(Source& source, Job job);

    // Where an encode to `url` goes until it is complete: hidden, in the
    // destination's folder (so the final rename stays on one file system),
    // with a new ID, keeping the extension that picks the container:
    // ".<name>-<ID>.mp4".
    static std::filesystem::path workFile(const std::filesystem::path& url);
    // How much longer the work file's name is than the destination's: the
    // dot, the dash and the 36-character ID.
    static constexpr std::size_t workFileExtraBytes = 38;
};

}  // namespace kivo
