#include "platform/media/VideoTrackEncoder.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/LowPriority.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/ThisProcess.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/MovieMuxer.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kivo {

namespace {
constexpr LogScope videoEncoderLog("movie writer");
}  // namespace

namespace {

constexpr AVRational kVideoTimeBase{1, 90000};
// The finest quantiser a live H.264 take uses.
constexpr int kLiveMinQuantiser = 12;
// Converted pictures waiting for the encoder take at most about this much.
constexpr int64_t kEncodeQueueBytes = int64_t(96) << 20;

}  // namespace

struct VideoTrackEncoder::State {
    State(const MovieWriter::Settings& s, MovieMuxer& m) : settings(s), muxer(m) {}
    const MovieWriter::Settings& settings;  // the writer's, which outlives its tracks
    MovieMuxer& muxer;

    // Set by the constructor, read-only afterwards.
    ffmpeg::Codec codec;
    AVStream* stream = nullptr;
    int queueCapacity = 1;

    // Owned by the video queue.
    int64_t lastKeyPts = AV_NOPTS_VALUE;
    ffmpeg::Packet held;         // the newest packet, written when its duration is known
    int64_t lastFrameTicks = 0;  // the duration of the last written frame, stream time base

    std::optional<std::string> drain();
    std::optional<std::string> write(ffmpeg::Packet packet);
};

VideoTrackEncoder::VideoTrackEncoder(const MovieWriter::Settings& settings, MovieMuxer& muxer)
    : state_(std::make_unique<State>(settings, muxer)) {
    State& s = *state_;
    const char* encoderName = "libx264";
    if (settings.codec == MovieWriter::VideoCodec::hevc) encoderName = "libx265";
    if (settings.codec == MovieWriter::VideoCodec::prores4444) encoderName = "prores_ks";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) throw RecorderError::writerFailed(std::string("no ") + encoderName + " encoder");
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
        throw RecorderError::writerFailed("the video size must be even and positive");

    s.codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = s.codec.get();
    c->width = settings.width;
    c->height = settings.height;
    c->time_base = kVideoTimeBase;
    AVRational rate = av_d2q(settings.frameRateHint > 0 ? settings.frameRateHint : 60, 100000);
    c->framerate = rate;
    c->sample_aspect_ratio = AVRational{1, 1};
    // Key frames come by time (encode()), on the frame nearest the interval.
    // The encoder's own count is only a backstop for frames that come faster
    // than the rate: left at the interval's frame count, it would key a frame
    // that comes a little early, and the time rule the next one as well.
    const int framesPerInterval = std::max(1, int(std::lround(av_q2d(rate) * settings.maxKeyFrameIntervalSeconds)));
    c->gop_size = framesPerInterval + std::max(1, framesPerInterval / 2);
    c->keyint_min = std::max(1, framesPerInterval / 10);
    c->max_b_frames = settings.allowFrameReordering ? 3 : 0;
    c->thread_count = 0;
    // Frames are converted with the BT.709 matrix into limited range (makeBands).
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    AVDictionary* options = nullptr;
    if (settings.codec == MovieWriter::VideoCodec::prores4444) {
        c->pix_fmt = AV_PIX_FMT_YUVA444P10LE;
        av_dict_set(&options, "profile", "4444", 0);
        av_dict_set(&options, "alpha_bits", "8", 0);
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->bit_rate = settings.averageBitRate;
        av_dict_set(&options, "preset", settings.x264Preset.c_str(), 0);
        // Recording live, the frames the encoder holds (one per frame thread
        // plus its look-ahead) are lost with the process: at most a fifth of
        // a second of them.
        const MovieWriter::RealTimeDelay delay = MovieWriter::realTimeDelay(av_q2d(rate));
        if (settings.realTime) c->thread_count = delay.frameThreads;
        if (settings.codec == MovieWriter::VideoCodec::h264) {
            av_dict_set(&options, "profile", "high", 0);
            if (!settings.allowFrameReordering) av_dict_set(&options, "bf", "0", 0);
            if (settings.realTime) {
                // Frame threads and look-ahead hold a number of pictures, not
                // a time: on a loaded machine that drops most pictures, a
                // dozen of them is seconds that a kill loses. Sliced threads
                // hand each picture out as soon as it is encoded.
                c->thread_count = std::clamp(ThisProcess::allowedCores(), 1, 8);
                av_dict_set(&options, "x264-params", "sliced-threads=1:rc-lookahead=0:sync-lookahead=0", 0);
                // A still screen gives few, sparse pictures: the average
                // rate would lower their quantiser towards lossless and each
                // key frame and repeat would then cost several times the
                // work (and bytes) for no visible gain. Moving pictures stay
                // well above this floor.
                c->qmin = kLiveMinQuantiser;
            }
        } else {
            // A bounded thread pool keeps x265 from taking every core while
            // the capture runs beside it.
            std::string params = "pools=4:log-level=error";
            if (settings.realTime)
                params += ":frame-threads=" + std::to_string(delay.frameThreads) +
                          ":rc-lookahead=" + std::to_string(delay.lookahead);
            av_dict_set(&options, "x265-params", params.c_str(), 0);
            c->codec_tag = MKTAG('h', 'v', 'c', '1');
        }
    }
    if (muxer.wantsGlobalHeaders()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = 0;
    if (settings.encoderYields && !settings.realTime) {
        // The encoder starts its threads as it opens, each as nice as the
        // thread that opens it.
        LowPriority::run("kivo.encoder", [&] { result = avcodec_open2(c, encoder, &options); });
    } else {
        result = avcodec_open2(c, encoder, &options);
    }
    av_dict_free(&options);
    if (result < 0)
        throw RecorderError::writerFailed("the video encoder refused its settings (" + ffmpeg::errorText(result) + ")");

    AVStream* stream = s.stream = muxer.addStream();
    result = avcodec_parameters_from_context(stream->codecpar, c);
    if (result < 0)
        throw RecorderError::writerFailed("the video track couldn't be described (" + ffmpeg::errorText(result) + ")");
    if (settings.codec == MovieWriter::VideoCodec::hevc) stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    stream->time_base = kVideoTimeBase;
    stream->avg_frame_rate = rate;
    ffmpeg::setRotationDegrees(stream, settings.rotationDegrees);

    int64_t pictureBytes = std::max(1, av_image_get_buffer_size(c->pix_fmt, c->width, c->height, 1));
    s.queueCapacity =
        int(std::clamp<int64_t>(kEncodeQueueBytes / pictureBytes, 1, std::max(1, settings.encodeQueueCapacity)));
}

VideoTrackEncoder::~VideoTrackEncoder() = default;

const AVCodecContext& VideoTrackEncoder::codec() const {
    return *state_->codec;
}

int VideoTrackEncoder::queueCapacity() const {
    return state_->queueCapacity;
}

std::optional<std::string> VideoTrackEncoder::encode(AVFrame* picture) {
    State& s = *state_;
    int64_t pts = picture->pts;
    // A key frame every interval, also when frames come slowly: on the frame
    // nearest its end, as live frames come a little early or late.
    const int64_t keyInterval = int64_t(s.settings.maxKeyFrameIntervalSeconds * kVideoTimeBase.den);
    const int64_t halfFrame = av_rescale_q(1, av_inv_q(s.codec->framerate), kVideoTimeBase) / 2;
    bool forceKey = s.lastKeyPts == AV_NOPTS_VALUE || pts - s.lastKeyPts >= keyInterval - halfFrame;
    picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (forceKey) s.lastKeyPts = pts;
    int result = avcodec_send_frame(s.codec.get(), picture);
    if (result < 0) return "video encoding failed (" + ffmpeg::errorText(result) + ")";
    return s.drain();
}

std::optional<std::string> VideoTrackEncoder::State::drain() {
    while (true) {
        ffmpeg::Packet packet = ffmpeg::makePacket();
        int result = avcodec_receive_packet(codec.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return std::nullopt;
        if (result < 0) return "video encoding failed (" + ffmpeg::errorText(result) + ")";
        if (packet->flags & AV_PKT_FLAG_KEY) lastKeyPts = std::max(lastKeyPts, packet->pts);
        if (auto failure = write(std::move(packet))) return failure;
    }
}

std::optional<std::string> VideoTrackEncoder::State::write(ffmpeg::Packet packet) {
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    std::optional<std::string> failure;
    if (held) {
        held->duration = std::max<int64_t>(1, packet->dts - held->dts);
        lastFrameTicks = held->duration;
        failure = muxer.write(held.get());
    }
    held = std::move(packet);
    return failure;
}

std::optional<std::string> VideoTrackEncoder::finish(MediaTime endTime, MediaTime start) {
    State& s = *state_;
    if (int result = avcodec_send_frame(s.codec.get(), nullptr); result < 0 && result != AVERROR_EOF)
        videoEncoderLog.warning("video encoder not flushed (" + ffmpeg::errorText(result) + ")");
    if (auto failure = s.drain()) return failure;
    if (!s.held) return std::nullopt;
    // Without an end time the last frame lasts as long as the one before it.
    int64_t duration =
        s.lastFrameTicks > 0 ? s.lastFrameTicks : av_rescale_q(1, av_inv_q(s.codec->framerate), s.stream->time_base);
    if (endTime.isValid() && start.isValid()) {
        int64_t end = ffmpeg::fromMediaTime(endTime - start, s.stream->time_base);
        if (end > s.held->pts) duration = end - s.held->pts;
    }
    s.held->duration = std::max<int64_t>(1, duration);
    std::optional<std::string> failure = s.muxer.write(s.held.get());
    s.held.reset();
    return failure;
}

}  // namespace kivo
