/*
 * Thin helpers that wrap FFmpeg's C calls in owning pointers, exceptions and the program's own
 * time type. openInput opens the container and, depending on headerComplete, either trusts its
 * header or lets FFmpeg probe packets; openDecoder then builds a decoder from one of the streams.
 * Failed opens become MediaError with the text of errorText, while failed allocations become
 * std::bad_alloc. Timestamps cross between stream ticks and MediaTime through one pair of
 * functions, with AV_NOPTS_VALUE and an invalid MediaTime standing for each other.
 */
#include "platform/media/Ffmpeg.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/media/MediaAsset.h"

namespace kivo::ffmpeg {

void OutputDeleter::operator()(AVFormatContext* c) const {
    // The file is closed first because its handle lives in the context freed next. The handle is
    // null when no file was opened, and formats flagged AVFMT_NOFILE do their own input and
    // output.
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
}

Frame makeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

Packet makePacket() {
    Packet packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

void quietLogs() {
    // The flag is static, so the level is set once per process even when several threads open
    // movies together.
    static std::once_flag once;
    // Per-frame chatter of the codecs would flood the terminal; failures reach
    // the callers as errors instead.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool headerComplete(const AVFormatContext& input) {
    // Other containers learn their facts from the packets; a movie whose
    // header lacks a stream's samples or times (one cut off while fragments
    // were written) is probed as well.
    if (!input.iformat || !input.iformat->name || !std::strstr(input.iformat->name, "mov")) return false;
    if (input.nb_streams == 0) return false;
    // One incomplete stream of whatever kind is enough to have the whole movie probed.
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        AVStream* stream = input.streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE) return false;
        if (stream->start_time == AV_NOPTS_VALUE || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
            return false;
        if (avformat_index_get_entries_count(stream) <= 0) return false;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0)) return false;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
            return false;
    }
    return true;
}

Input openInput(const std::filesystem::path& path, Probe probe) {
    quietLogs();
    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        throw MediaError("The movie \"" + path.filename().string() + "\" couldn't be opened: " + errorText(result) +
                         ".");
    }
    // Owned from here on, so a throw below still closes the input. When the open above fails,
    // FFmpeg has left nothing to free.
    Input input(raw);
    if (probe == Probe::whenNeeded && headerComplete(*raw)) return input;
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0) {
        throw MediaError("The movie \"" + path.filename().string() + "\" couldn't be read: " + errorText(result) + ".");
    }
    return input;
}

Codec openDecoder(const AVStream* stream, int threads) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        throw MediaError(std::string("The movie uses a format that can't be decoded: ") +
                         avcodec_get_name(stream->codecpar->codec_id) + ".");
    }
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec) throw std::bad_alloc();
    if (int result = avcodec_parameters_to_context(codec.get(), stream->codecpar); result < 0)
        throw MediaError("The movie's decoder couldn't start: " + errorText(result) + ".");
    // Packets reach the decoder in the stream's ticks; it needs this unit to interpret their
    // timestamps.
    codec->pkt_timebase = stream->time_base;
    // Zero leaves the number of threads to FFmpeg; negative values are treated the same way.
    codec->thread_count = threads > 0 ? threads : 0;
    int result = avcodec_open2(codec.get(), decoder, nullptr);
    if (result < 0) throw MediaError("The movie's decoder couldn't start: " + errorText(result) + ".");
    return codec;
}

MediaTime toMediaTime(int64_t ts, AVRational timeBase) {
    if (ts == AV_NOPTS_VALUE || timeBase.den <= 0) return MediaTime::invalid();
    // Exact when the time base is 1/n; otherwise rescaled to nanoseconds.
    if (timeBase.num == 1) return MediaTime{ts, timeBase.den};
    // With a time base of 1001/30000, tick 2 becomes 66,733,333 ns, rounded from 66,733,333.3.
    return MediaTime{av_rescale_q(ts, timeBase, AVRational{1, MediaTime::kDefaultTimescale}),
                     MediaTime::kDefaultTimescale};
}

int64_t fromMediaTime(MediaTime time, AVRational timeBase) {
    if (!time.isValid()) return AV_NOPTS_VALUE;
    // PASS_MINMAX hands the extreme int64 values through unscaled, so they keep their meaning as
    // open limits.
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase,
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int rotationDegrees(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    int quarter = int(std::lround(-counterClockwise / 90.0));
    // The remainder can be negative in C++, so 4 is added before the second one. A reading of 90
    // counterclockwise gives quarter -1, then 3, and so 270 clockwise.
    return ((quarter % 4) + 4) % 4 * 90;
}

void setRotationDegrees(AVStream* stream, int degrees) {
    // Whole turns store no matrix, which rotationDegrees reads back as 0.
    if (degrees % 360 == 0) return;
    auto* matrix =
        reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    // FFmpeg reads a matrix set with +d back as -d, the clockwise turn of d.
    if (matrix) av_display_rotation_set(matrix, double(degrees));
}

}  // namespace kivo::ffmpeg
