#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/media/MediaAsset.h"
#include "platform/media/MovieEncoder.h"

namespace kivo {

class TrackReader;

// A movie as it is, for MovieEncoder: its first video track, and every audio
// track mixed into one stereo track. Pictures decoded as BT.709 4:2:0 stay
// so (an H.264 or HEVC writer only scales them); others come as BGRA.
class MovieSource : public MovieEncoder::Source {
public:
    // Throws MediaError for a movie that can't be read or has no video.
    explicit MovieSource(const std::filesystem::path& movie);
    ~MovieSource() override;

    const MediaTrack& video() const { return video_; }
    MediaTime duration() const { return duration_; }

    bool hasAudio() const override { return !audio_.empty(); }
    std::optional<VideoFrame> nextVideoFrame() override;
    void pumpAudio(const std::function<bool(AudioBuffer)>& append) override;
    void cancel() override { cancelled_ = true; }

private:
    std::filesystem::path movie_;
    MediaTrack video_;
    std::vector<MediaTrack> audio_;
    MediaTime duration_;
    std::unique_ptr<TrackReader> reader_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kivo
