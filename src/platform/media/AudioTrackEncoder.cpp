#include "platform/media/AudioTrackEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/MovieMuxer.h"

namespace kivo {

namespace {
constexpr LogScope audioEncoderLog("movie writer");
}  // namespace

namespace {

constexpr int kAudioRate = 48000;
// Capture stamps jitter by a few milliseconds; only gaps and overlaps larger
// than this are filled with silence or cut.
constexpr int64_t kAudioSlackSamples = kAudioRate / 50;
// A gap in the sound up to this long is filled with silence so the sound
// stays with the picture; a longer jump either way is a discontinuity of the
// source's clock: the sound goes on where it was and later buffers keep the
// new offset, so memory stays bounded whatever the stamps say.
constexpr int64_t kAudioMaxGapSamples = int64_t(kAudioRate) * 10;

}  // namespace

struct AudioTrackEncoder::State {
    State(const MovieWriter::Settings& s, MovieMuxer& m) : settings(s), muxer(m) {}
    const MovieWriter::Settings& settings;  // the writer's, which outlives its tracks
    MovieMuxer& muxer;

    ffmpeg::Codec codec;
    AVStream* stream = nullptr;
    // Samples waiting for a full encoder frame start at left[head]; the
    // sent front is cut off now and then rather than at every frame.
    std::vector<float> left, right;
    size_t head = 0;
    int64_t nextSample = 0;      // movie position of the next sample taken, in samples
    int64_t encodedSamples = 0;  // movie position of left[head]
    int64_t clockShift = 0;      // subtracted from stamps after a discontinuity

    int64_t queued() const { return int64_t(left.size() - head); }
    bool mono() const { return settings.audioChannels == 1; }
    std::optional<std::string> send(int64_t count);
    std::optional<std::string> drain();
};

AudioTrackEncoder::AudioTrackEncoder(const MovieWriter::Settings& settings, const std::string& name, MovieMuxer& muxer)
    : state_(std::make_unique<State>(settings, muxer)) {
    State& s = *state_;
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder) throw RecorderError::writerFailed("no AAC encoder");
    s.codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = s.codec.get();
    c->sample_rate = kAudioRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, s.mono() ? 1 : 2);
    c->bit_rate = settings.audioBitRate;
    c->time_base = AVRational{1, kAudioRate};
    if (muxer.wantsGlobalHeaders()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(c, encoder, nullptr);
    if (result < 0)
        throw RecorderError::writerFailed("the audio encoder refused its settings (" + ffmpeg::errorText(result) + ")");
    s.stream = muxer.addStream();
    result = avcodec_parameters_from_context(s.stream->codecpar, c);
    if (result < 0)
        throw RecorderError::writerFailed("the audio track couldn't be described (" + ffmpeg::errorText(result) + ")");
    s.stream->time_base = AVRational{1, kAudioRate};
    if (!name.empty()) {
        av_dict_set(&s.stream->metadata, "title", name.c_str(), 0);
        av_dict_set(&s.stream->metadata, "handler_name", name.c_str(), 0);
    }
}

AudioTrackEncoder::~AudioTrackEncoder() = default;

std::optional<std::string> AudioTrackEncoder::encode(const AudioBuffer& buffer, MediaTime start,
                                                     const std::function<bool()>& writing) {
    State& s = *state_;
    int64_t at = ffmpeg::fromMediaTime(buffer.time - start, AVRational{1, kAudioRate}) - s.clockShift;
    int64_t count = buffer.frameCount();
    int64_t skip = 0;
    // Sound from before movie time 0, ahead of any other, is dropped as ever.
    const bool beforeStart = s.nextSample == 0 && at < 0;
    if (!beforeStart && (at > s.nextSample + kAudioMaxGapSamples || at < s.nextSample - kAudioMaxGapSamples)) {
        audioEncoderLog.warning("sound stamps jumped " + std::to_string(double(at - s.nextSample) / kAudioRate) +
                                " s; the sound goes on where it was");
        s.clockShift += at - s.nextSample;
    } else if (at > s.nextSample + kAudioSlackSamples) {
        int64_t gap = at - s.nextSample;
        s.left.insert(s.left.end(), size_t(gap), 0.0f);
        if (!s.mono()) s.right.insert(s.right.end(), size_t(gap), 0.0f);
        s.nextSample += gap;
    } else if (at < s.nextSample - kAudioSlackSamples) {
        skip = std::min(count, s.nextSample - at);
    }
    for (int64_t i = skip; i < count; ++i) {
        const float* sample = buffer.samples.data() + i * buffer.channels;
        if (s.mono()) {
            s.left.push_back(buffer.channels > 1 ? 0.5f * (sample[0] + sample[1]) : sample[0]);
        } else {
            s.left.push_back(sample[0]);
            s.right.push_back(buffer.channels > 1 ? sample[1] : sample[0]);
        }
    }
    s.nextSample += count - skip;
    int frameSize = s.codec->frame_size;
    while (s.queued() >= frameSize && writing())
        if (auto failure = s.send(frameSize)) return failure;
    return std::nullopt;
}

std::optional<std::string> AudioTrackEncoder::State::send(int64_t count) {
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kAudioRate;
    av_channel_layout_default(&frame->ch_layout, mono() ? 1 : 2);
    frame->nb_samples = int(count);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return "out of memory";
    std::memcpy(frame->data[0], left.data() + head, size_t(count) * sizeof(float));
    if (!mono()) std::memcpy(frame->data[1], right.data() + head, size_t(count) * sizeof(float));
    head += size_t(count);
    if (head >= left.size() / 2) {
        // At most half the vector is moved, after at least as much was sent.
        left.erase(left.begin(), left.begin() + ptrdiff_t(head));
        if (!mono()) right.erase(right.begin(), right.begin() + ptrdiff_t(head));
        head = 0;
    }
    frame->pts = encodedSamples;
    encodedSamples += count;
    int result = avcodec_send_frame(codec.get(), frame.get());
    if (result < 0) return "audio encoding failed (" + ffmpeg::errorText(result) + ")";
    return drain();
}

std::optional<std::string> AudioTrackEncoder::State::drain() {
    while (true) {
        ffmpeg::Packet packet = ffmpeg::makePacket();
        int result = avcodec_receive_packet(codec.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return std::nullopt;
        if (result < 0) return "audio encoding failed (" + ffmpeg::errorText(result) + ")";
        // A fragmented movie has no edit list to hide the encoder's priming
        // frame, which would shift the audio late; the decoder starts cleanly
        // enough from the next frame.
        if (settings.layout == MovieWriter::Layout::fragmented && packet->pts + packet->duration <= 0) continue;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (auto failure = muxer.write(packet.get())) return failure;
    }
}

std::optional<std::string> AudioTrackEncoder::finish(const std::function<bool()>& writing) {
    State& s = *state_;
    int64_t queued = s.queued();
    int frameSize = s.codec->frame_size;
    while (queued > 0 && writing()) {
        int64_t count = std::min<int64_t>(queued, frameSize);
        if (auto failure = s.send(count)) return failure;
        queued -= count;
    }
    // A refused end still leaves what was encoded to drain.
    if (int result = avcodec_send_frame(s.codec.get(), nullptr); result < 0 && result != AVERROR_EOF)
        audioEncoderLog.warning("audio encoder not flushed (" + ffmpeg::errorText(result) + ")");
    return s.drain();
}

}  // namespace kivo
