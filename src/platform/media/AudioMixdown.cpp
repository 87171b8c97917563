/*
 * Mixes the audio tracks of a movie on one 48 kHz stereo timeline and encodes the sum into an
 * audio file. Each track is decoded through its own Lane, which holds samples until all the
 * unfinished tracks have some for the same stretch; mixTracks then adds that stretch up and hands
 * it to the sink. The blocking call opens the movie, starts the writer and its session, and only
 * then mixes with the writer as the sink. The coroutine runs that call on a worker.
 */
#include "platform/media/AudioMixdown.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "platform/WorkerPool.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/TrackReader.h"

namespace kivo::AudioMixdown {

namespace {

// Positions and counts below are in frames at this rate; one frame is two floats in the vectors.
constexpr int kRate = 48000;

// One source track: decoded samples not yet mixed, from sample position `start`.
struct Lane {
    std::unique_ptr<TrackReader> reader;
    int64_t start = 0;
    std::vector<float> pending;  // interleaved stereo
    // The reader has no more buffers; pending may still hold samples to mix.
    bool done = false;

    // One past the last pending frame, and so the position where the next buffer is expected. With
    // start 48000 and 960 floats pending it is 48480.
    int64_t end() const { return start + int64_t(pending.size() / 2); }

    // Takes one more buffer, placing it at its movie time: gaps become
    // silence, overlaps and samples before 0 are dropped.
    void pull() {
        auto buffer = reader->nextAudio();
        if (!buffer) {
            done = true;
            return;
        }
        // A buffer without a valid time is taken to follow the last one directly.
        int64_t at = buffer->time.isValid() ? buffer->time.convertScale(kRate).value : end();
        int64_t count = buffer->frameCount();
        // Frames that lie before end(): with end() at 1000, a buffer at 900 loses its first 100.
        // One that is wholly covered adds nothing, and the loop in mixTracks pulls again.
        int64_t skip = std::clamp<int64_t>(end() - at, 0, count);
        if (at > end()) pending.resize(pending.size() + size_t(at - end()) * 2, 0.0f);
        pending.insert(pending.end(), buffer->samples.begin() + skip * 2, buffer->samples.end());
    }
};

}  // namespace

int64_t mixTracks(const std::filesystem::path& movie, const std::vector<MediaTrack>& tracks, MediaTime duration,
                  const std::function<bool(AudioBuffer)>& sink) {
    std::vector<Lane> lanes;
    for (const MediaTrack& track : tracks) {
        Lane lane;
        lane.reader = std::make_unique<TrackReader>(movie, track.trackID, TimeRange(MediaTime::zero(), duration));
        lanes.push_back(std::move(lane));
    }
    int64_t mixed = 0;
    while (true) {
        // Afterwards each lane either reaches past `mixed` or is done, so the block below can't be
        // empty while a lane is unfinished.
        for (Lane& lane : lanes)
            while (!lane.done && lane.end() <= mixed) lane.pull();
        // Mix up to where every unfinished track has samples.
        int64_t until = INT64_MAX;
        int64_t last = mixed;
        for (const Lane& lane : lanes) {
            if (!lane.done) until = std::min(until, lane.end());
            last = std::max(last, lane.end());
        }
        // With all lanes done, the rest of the longest goes out in one block. When nothing is
        // left, or there are no tracks, `until` equals `mixed` and the loop ends.
        if (until == INT64_MAX) until = last;
        if (until <= mixed) break;
        AudioBuffer out;
        out.samples.assign(size_t(until - mixed) * 2, 0.0f);
        out.time = MediaTime{mixed, kRate};
        for (Lane& lane : lanes) {
            int64_t from = std::max(mixed, lane.start);
            int64_t to = std::min(until, lane.end());
            for (int64_t i = from; i < to; ++i) {
                out.samples[size_t(i - mixed) * 2] += lane.pending[size_t(i - lane.start) * 2];
                out.samples[size_t(i - mixed) * 2 + 1] += lane.pending[size_t(i - lane.start) * 2 + 1];
            }
            // An unfinished lane gives up its samples exactly to `until`; a finished, shorter one
            // gives all it has. If lanes end at 1024 and 960, the block stops at 960 and the first
            // keeps 64 frames.
            int64_t used = std::clamp<int64_t>(until - lane.start, 0, int64_t(lane.pending.size() / 2));
            lane.pending.erase(lane.pending.begin(), lane.pending.begin() + used * 2);
            lane.start += used;
        }
        // Clipped only after all lanes are added, so that the order of the tracks doesn't change
        // the result.
        for (float& v : out.samples) v = std::clamp(v, -1.0f, 1.0f);
        // Advanced before the sink is asked, so a block it refuses still counts in the result.
        mixed = until;
        if (!sink(std::move(out))) break;
    }
    return mixed;
}

void mixAudioBlocking(const std::filesystem::path& movie, const std::filesystem::path& destination) {
    MediaAsset asset = MediaAsset::open(movie);
    std::vector<MediaTrack> tracks = asset.tracks(MediaTrack::Kind::audio);
    if (tracks.empty()) throw RecorderError::writerFailed("the recording has no audio");

    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    MovieWriter writer(MovieWriter::Settings::audioFile(destination, 128'000, 2));
    writer.start();
    writer.startSession(MediaTime::zero());
    // A false from appendAudio ends the mixing early; the writer is still finished, at the end of
    // what was mixed.
    const int64_t mixed = mixTracks(movie, tracks, asset.duration(),
                                    [&writer](AudioBuffer b) { return writer.appendAudio(0, std::move(b)); });
    writer.finish(MediaTime{mixed, kRate}).get();
}

// The paths are taken by value and copied into the work, which therefore doesn't depend on the
// caller's strings.
QCoro::Task<> mixAudio(std::filesystem::path movie, std::filesystem::path destination) {
    // (A named task: GCC 12 mishandles lambda temporaries inside co_await.)
    auto work = onWorker(WorkerPool::jobs(), [movie, destination] { mixAudioBlocking(movie, destination); });
    co_await std::move(work);
}

}  // namespace kivo::AudioMixdown
