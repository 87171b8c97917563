#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/AudioBuffer.h"
#include "platform/MediaTime.h"
#include "platform/VideoFrame.h"

namespace kivo {

// Encodes BGRA frames (or 4:2:0 ones, see VideoFrame) and float audio into a movie file: H.264 (libx264) for
// video, AAC for every audio track. Video goes through two stages: frames are
// converted to the encoder's format on "kivo.enc.conv"
// (VideoConverter), then encoded on "kivo.enc.video" (VideoTrackEncoder);
// audio is encoded on "kivo.enc.audio" (an AudioTrackEncoder per track).
// The file (MovieMuxer) is shared under its lock.
class MovieWriter {
public:
    enum class VideoCodec { h264, hevc, prores4444 };
    enum class Layout {
        fragmented,  // QuickTime fragments at every key frame: a killed process leaves a readable movie
        fastStart,   // index at the front (MP4 for upload)
        plain,       // index at the end
    };
    enum class Status { unknown, writing, completed, failed, cancelled };

    struct Settings {
        std::filesystem::path url;  // the container follows the extension: .mov, .mp4, .m4a
        Layout layout = Layout::fragmented;
        bool hasVideo = true;
        VideoCodec codec = VideoCodec::h264;
        int width = 0;  // even, > 0
        int height = 0;
        double frameRateHint = 60;
        int64_t averageBitRate = 6'000'000;  // bits per second
        double maxKeyFrameIntervalSeconds = 2;
        bool allowFrameReordering = false;  // B-frames; off for real-time recording
        std::string x264Preset = "veryfast";
        int rotationDegrees = 0;               // clockwise display turn stored with the video track
        std::vector<std::string> audioTracks;  // one AAC track per name, in this order
        int64_t audioBitRate = 160'000;
        int audioChannels = 2;  // 1 writes mono (a stereo input is averaged), 2 stereo
        // Real time: appends never wait; a full input queue drops and counts
        // (until keepEverything()).
        // Otherwise appends wait for room (never call them on the main thread).
        bool realTime = true;
        // Off line: the video encoder's own threads run at LowPriority's
        // lower priority. An export's encoder so yields to the decoder and
        // compositor that feed it, which a dozen encoder threads would
        // otherwise crowd out: starved of frames, the encoder would spend
        // its cores waiting.
        bool encoderYields = false;
        int videoQueueCapacity = 6;  // full-size frames waiting for conversion
        // Converted (compact) frames waiting for the encoder: deep enough to
        // ride out an encoder stall of half a second at 60 frames a second.
        // Their memory is taken only while the encoder is behind, and capped
        // near 100 MB for large or 4:4:4 pictures.
        int encodeQueueCapacity = 30;
        int audioQueueCapacity = 64;
        // Fragmented layout: a fragment also ends once it lasts this long,
        // so that a killed process loses less than a key frame interval and
        // the first fragment reaches the disk early. 0: at key frames only.
        double fragmentSeconds = 0;
        // Fragmented layout: each picture that reaches the file closes a
        // fragment with every packet written so far, so that a killed process
        // loses only what the encoders still hold, not the open fragment. The
        // file grows by about 2% (a fragment header per picture).
        bool fragmentEachPicture = false;
        // Real time: a picture still waiting for the encoder this long after
        // its append is dropped (counted, logged once) instead of encoded
        // late, so the pictures held in memory, which a killed process
        // loses, stay this recent however far the machine falls behind.
        double maxLagSeconds = 0.5;
        // finish() completes once the file is on the disk, past the kernel's cache.
        bool syncAtFinish = false;
        // Tests only: runs on the encoder stage before its first picture (a
        // stalled encoder).
        std::function<void()> testEncoderStall;

        // One AAC track and no video, index at the end, appends that wait
        // for room (offline work).
        static Settings audioFile(std::filesystem::path url, int64_t bitRate, int channels) {
            Settings s;
            s.url = std::move(url);
            s.layout = Layout::plain;
            s.hasVideo = false;
            s.audioTracks = {""};
            s.audioBitRate = bitRate;
            s.audioChannels = channels;
            s.realTime = false;
            return s;
        }
    };

    // How many frames a live HEVC encoder may hold: frame threads plus
    // look-ahead within a fifth of a second at the frame rate (at least one
    // thread). A live H.264 encoder holds none (sliced threads).
    struct RealTimeDelay {
        int frameThreads = 1;
        int lookahead = 0;
    };
    static RealTimeDelay realTimeDelay(double framesPerSecond);

    explicit MovieWriter(Settings settings);
    ~MovieWriter();  // cancels when neither finish() nor cancel() ran
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Creates the file, the encoders and writes the header. Throws
    // RecorderError::writerFailed; status() is then failed.
    void start();

    // Movie time 0 is this source time; samples before it are dropped.
    // Call once, before the first append.
    void startSession(MediaTime sourceTime);

    // Inputs by number: the video input, or an audio track's index in
    // Settings::audioTracks.
    static constexpr int videoInput = -1;

    // Any thread. True when the input's queue has room and the writer writes.
    bool isReadyForMoreMediaData(int input) const {
        return input == videoInput ? isReadyForMoreVideo() : isReadyForMoreAudio(input);
    }
    bool isReadyForMoreVideo() const;
    bool isReadyForMoreAudio(int track) const;

    // Any thread; the frame is kept (shared, not copied) until encoded. False
    // when the frame was not taken: not ready, not writing, or a time not after
    // the previous frame. Times are source times (see startSession).
    // `repeat`: the frame shows the same picture as the one appended before
    // it (a still screen's picture again); a real-time writer then encodes
    // the picture it already converted instead of converting it again.
    bool appendVideo(VideoFrame frame, bool repeat = false);
    // Audio of one track: 48 kHz float stereo (mono is spread to both sides).
    // Gaps in time are filled with silence, overlaps cut, so tracks stay in sync.
    bool appendAudio(int track, AudioBuffer buffer);

    // Flushes the encoders and writes the trailer on the encode queues. The
    // last video frame lasts until endTime (source time) when that is later
    // than the frame, else as long as the frame before it; every sample
    // appended is kept, so the movie ends at the later of endTime and the end
    // of the last audio sample. The future throws RecorderError::writerFailed;
    // wait on it from a queue, never the main thread.
    std::future<void> finish(MediaTime endTime = MediaTime::invalid());

    // Any thread; returns at once. For the stop of a fragmented movie: cuts
    // the open fragment with every packet encoded so far (picture and sound),
    // with the next packet an encoder writes or on a thread of its own,
    // whichever comes first (waiting encoders don't hold it up), and
    // from then on writes each packet the encoders give as a fragment of its
    // own, so that a kill loses only what is not yet encoded. Appends go on as
    // before. The future is ready once the cut is in the file (and on the
    // disk with syncAtFinish); a failure fails the writer. Nothing happens in
    // other layouts.
    std::future<void> writeThrough();

    // Any thread; returns at once. For the stop of a real-time movie: from
    // now on no picture is dropped for its lag, neither those waiting nor
    // those appended later (the limit keeps memory bounded while the take
    // runs, a stop only drains what is left), and an append that finds its
    // queue full waits for room instead of dropping: call appends from a
    // thread that may wait. finish() keeps everything too.
    void keepEverything();

    // Stops at once; the file stays as written so far.
    void cancel();

    Status status() const;
    // The failure's description; empty unless status() is failed.
    std::string error() const;
    // Appends refused for want of room, and pictures dropped as too late.
    int64_t droppedVideoFrames() const;
    // Of those, the pictures that waited past maxLagSeconds.
    int64_t lateVideoFrames() const;
    int64_t droppedAudioBuffers() const;
    int64_t writtenVideoFrames() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
