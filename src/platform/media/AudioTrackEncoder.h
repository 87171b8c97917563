#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/AudioBuffer.h"
#include "platform/MediaTime.h"
#include "platform/media/MovieWriter.h"

namespace kivo {

class MovieMuxer;

// One AAC track of a MovieWriter: 48 kHz float sound placed by its stamps
// (gaps filled with silence, overlaps cut, a jump of the source's clock
// followed), encoded in whole frames and written to the muxer. Used on the
// writer's audio queue only.
class AudioTrackEncoder {
public:
    // Opens the encoder and adds its track, titled `name` unless empty.
    // Throws RecorderError::writerFailed.
    AudioTrackEncoder(const MovieWriter::Settings& settings, const std::string& name, MovieMuxer& muxer);
    ~AudioTrackEncoder();
    AudioTrackEncoder(const AudioTrackEncoder&) = delete;
    AudioTrackEncoder& operator=(const AudioTrackEncoder&) = delete;

    // Takes a buffer (source times; `start` is movie time 0) and encodes the
    // whole frames it completes while `writing` holds. The failure's
    // description when encoding or writing failed.
    std::optional<std::string> encode(const AudioBuffer& buffer, MediaTime start, const std::function<bool()>& writing);
    // Encodes what is left and flushes the encoder.
    std::optional<std::string> finish(const std::function<bool()>& writing);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
