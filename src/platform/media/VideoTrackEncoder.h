#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/MediaTime.h"
#include "platform/media/MovieWriter.h"

struct AVCodecContext;
struct AVFrame;

namespace kivo {

class MovieMuxer;

// The video track of a MovieWriter: the encoder the settings name (H.264,
// HEVC or ProRes 4444), with a key frame at least every
// maxKeyFrameIntervalSeconds, and its packets to the muxer, each written once
// the next one tells how long it lasts. Used on the writer's video queue only.
class VideoTrackEncoder {
public:
    // Opens the encoder and adds its track. Throws RecorderError::writerFailed.
    VideoTrackEncoder(const MovieWriter::Settings& settings, MovieMuxer& muxer);
    ~VideoTrackEncoder();
    VideoTrackEncoder(const VideoTrackEncoder&) = delete;
    VideoTrackEncoder& operator=(const VideoTrackEncoder&) = delete;

    // The encoder's size, pixel format and time base, for the pictures it takes.
    const AVCodecContext& codec() const;
    // Converted pictures that may wait for the encoder: the settings' number,
    // within about 96 MB.
    int queueCapacity() const;

    // Sends one picture (pts in the codec's time base) and writes what comes
    // out. The failure's description when encoding or writing failed.
    std::optional<std::string> encode(AVFrame* picture);
    // Flushes the encoder and writes the last packet: it lasts until endTime
    // (source time, `start` being movie time 0) when that is later, else as
    // long as the frame before it.
    std::optional<std::string> finish(MediaTime endTime, MediaTime start);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
