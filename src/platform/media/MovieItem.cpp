/*
 * Reads a movie for playback from a chosen start to its end, with separate readers for pictures
 * and sound. makeReader() picks the tracks and the range. The picture reader passes on what one
 * TrackReader gives, while the sound reader keeps a queue per track and mixes the queues into
 * chunks of equal timing.
 */
#include "platform/media/MovieItem.h"

#include <algorithm>
#include <deque>

#include "platform/media/TrackReader.h"

namespace kivo {

namespace {

class MovieVideoReader final : public PlayerItemReader {
public:
    MovieVideoReader(const std::filesystem::path& movie, int track, TimeRange range) : reader_(movie, track, range) {}
    std::optional<VideoFrame> nextVideoFrame() override { return reader_.nextVideoFrame(); }
    std::optional<AudioBuffer> nextAudio() override { return std::nullopt; }

private:
    TrackReader reader_;
};

// Sums the audio tracks sample by sample; all start at the same time.
class MovieAudioReader final : public PlayerItemReader {
public:
    MovieAudioReader(const std::filesystem::path& movie, const std::vector<MediaTrack>& tracks, TimeRange range)
        : start_(range.start) {
        for (const auto& t : tracks)
            sources_.push_back({std::make_unique<TrackReader>(movie, t.trackID, range), {}, false});
    }
    std::optional<VideoFrame> nextVideoFrame() override { return std::nullopt; }
    std::optional<AudioBuffer> nextAudio() override {
        constexpr std::size_t chunk = 4800 * 2;  // 100 ms of stereo samples
        // Tops up each queue to one chunk, or to what is left of its track. Buffers may be of any
        // size, and what goes beyond the chunk waits for the next call.
        for (auto& s : sources_)
            while (!s.ended && s.pending.size() < chunk) {
                auto buffer = s.reader->nextAudio();
                if (!buffer) {
                    s.ended = true;
                    break;
                }
                s.pending.insert(s.pending.end(), buffer->samples.begin(), buffer->samples.end());
            }
        std::size_t n = 0;
        // The longest queue decides the length, so a track that ends early counts as silence. With
        // 9600 and 3000 samples left, n is 9600 and the second track adds to the first 3000 only.
        for (const auto& s : sources_) n = std::max(n, std::min(chunk, s.pending.size()));
        // Queues are empty after the filling above only when their tracks have ended, so this is
        // the end of the sound.
        if (n == 0) return std::nullopt;
        AudioBuffer out;
        out.samples.assign(n, 0.0f);
        for (auto& s : sources_) {
            std::size_t take = std::min(n, s.pending.size());
            for (std::size_t i = 0; i < take; ++i) out.samples[i] += s.pending[i];
            s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(take));
        }
        // Loud tracks can add up past full scale: 0.8 + 0.5 gives 1.3, cut to 1.0.
        for (float& v : out.samples) v = std::clamp(v, -1.0f, 1.0f);
        // Times are counted from the frames handed out, not taken from the tracks' buffers. After
        // one full chunk of 4800 frames the next starts 0.1 s later.
        out.time = start_ + MediaTime{delivered_, 48000};
        delivered_ += out.frameCount();
        return out;
    }

private:
    struct Source {
        std::unique_ptr<TrackReader> reader;
        std::deque<float> pending;
        bool ended;
    };
    std::vector<Source> sources_;
    MediaTime start_;
    int64_t delivered_ = 0;
};

}  // namespace

MovieItem::MovieItem(MediaAsset asset) : asset_(std::move(asset)) {}

std::shared_ptr<const MovieItem> MovieItem::open(const std::filesystem::path& movie) {
    // The constructor is private, which std::make_shared couldn't call.
    return std::shared_ptr<const MovieItem>(new MovieItem(MediaAsset::open(movie)));
}

std::unique_ptr<PlayerItemReader> MovieItem::makeReader(MediaTime start, Stream stream) const {
    // A start past the end gives an empty range, not a negative one: 12 s into a 10 s movie
    // becomes 12 to 12.
    TimeRange range = TimeRange::fromStartEnd(start, max(start, asset_.duration()));
    if (stream == Stream::video) {
        auto track = asset_.firstTrack(MediaTrack::Kind::video);
        // A null reader tells the caller that the movie has no track of this kind.
        if (!track) return nullptr;
        return std::make_unique<MovieVideoReader>(asset_.path(), track->trackID, range);
    }
    auto tracks = asset_.tracks(MediaTrack::Kind::audio);
    if (tracks.empty()) return nullptr;
    return std::make_unique<MovieAudioReader>(asset_.path(), tracks, range);
}

}  // namespace kivo
