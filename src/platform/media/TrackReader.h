#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/AudioBuffer.h"
#include "platform/MediaTime.h"
#include "platform/VideoFrame.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

class FramePool;

// Decodes one track of a movie in presentation order: video as BGRA frames
// (or, when asked, 4:2:0 as decoded),
// audio as 48 kHz float stereo. Blocking; use it on a worker or queue, one
// thread at a time.
class TrackReader {
public:
    // trackID as in MediaTrack. With a range, video gives the frame shown at
    // the range's start and every later frame that starts before its end;
    // audio is cut to the range to the sample. `decoderThreads`: 0 lets the
    // decoder take about one a core; a picture of 1280 x 720 or fewer is
    // decoded on one thread whatever is asked. Throws MediaError.
    TrackReader(const std::filesystem::path& movie, int trackID, std::optional<TimeRange> range = std::nullopt,
                int decoderThreads = 0);
    ~TrackReader();
    TrackReader(const TrackReader&) = delete;
    TrackReader& operator=(const TrackReader&) = delete;

    // The first track of a kind; throws MediaError when the movie has none.
    static TrackReader firstOfKind(const std::filesystem::path& movie, MediaTrack::Kind kind,
                                   std::optional<TimeRange> range = std::nullopt);

    MediaTrack::Kind kind() const;

    // BGRA pictures come from this pool from now on (their memory is reused
    // once every holder let go of them). Without one, the reader keeps its own.
    void setFramePool(std::shared_ptr<FramePool> pool);
    // Pictures decoded as 8-bit 4:2:0 that read as BT.709 limited range come
    // as they are (VideoFrame::Format::yuv420, the decoder's own memory, no
    // conversion); others still as BGRA. For a writer that only scales them.
    void setYuvAllowed(bool allowed);

    // Nothing at the end of the track or range. Frame times are movie times.
    // A damaged stream ends the reading early (logged, and endedEarly() set),
    // it does not throw.
    std::optional<VideoFrame> nextVideoFrame();
    // The frame shown at `shownAt` (or the next one after it, or the last
    // one); frames that end at or before it are skipped without converting
    // them to BGRA.
    std::optional<VideoFrame> nextVideoFrame(MediaTime shownAt);
    // When known without decoding more: the time of the frame the next call
    // returns, which is when the frame returned last stops showing.
    std::optional<MediaTime> upcomingTime() const;
    std::optional<AudioBuffer> nextAudio();

    // Video: moves the reader so that the next frame read is the one shown
    // at `time`, as a reader opened with a range starting there would give,
    // keeping the file and the decoder open. Reading on is kept when no key
    // frame lies between here and `time`; otherwise it jumps to the key frame
    // before `time`. Frames before `time` that nothing refers to are not
    // decoded, and none of those before it are converted. The end of a range
    // stays. Audio readers do not move (false); video ones do (true).
    bool seek(MediaTime time);

    // Asked between pictures while nextVideoFrame() decodes its way to a
    // time: when it answers true the call stops there and returns nothing,
    // with interrupted() set. The reader stays usable: seek() moves it, and
    // a later call reads on from where this one stopped. Any thread may make
    // it true; it is called on the reading thread.
    void setInterruption(std::function<bool()> stop);
    // Whether the last nextVideoFrame() call was stopped so.
    bool interrupted() const;

    // Readers made so far in this process: a way to tell that a seek kept
    // its reader rather than opening a new one.
    static int64_t openedCount();

    // Set once reading stopped before the last sample the movie's index
    // lists (a file cut short, a read or decoding error part-way): the movie
    // time up to which it was read. Samples before it may still come; what
    // lies after it never will. Nothing while reading goes on, and at the
    // real end of the track or of the range.
    std::optional<MediaTime> endedEarly() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
