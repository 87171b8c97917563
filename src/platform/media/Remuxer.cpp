#include "platform/media/Remuxer.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ScopedLog.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/MediaAsset.h"

namespace kivo::Remuxer {

namespace {
constexpr LogScope remuxLog("remux");
}  // namespace

namespace {

struct Lane {
    int output = -1;  // output stream index; -1: not copied
    bool video = false;
    bool started = false;  // a key frame has been copied
    int64_t start = 0;     // range start in the stream's time base
    int64_t end = 0;       // range end; INT64_MAX without a range
    int64_t clip = 0;      // no sample lasts past this: the range end or the track's own end
    // A sample read without a duration (a fragmented movie's video) waits for
    // the next one of its lane, or for the end, to learn how long it lasts.
    ffmpeg::Packet pending;
    int64_t step = 0;  // the last length learnt that way
};

[[noreturn]] void failCopy(const std::filesystem::path& destination, const std::string& reason) {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    throw MediaError("The movie couldn't be copied to \"" + destination.filename().string() + "\": " + reason + ".");
}

// The movie's video and audio tracks (no cover pictures) in order: their
// codecs, and for each the length and a digest of every sample a remux
// copies (with `firstOnly`, of the first one only). Nothing when the movie
// can't be opened.
struct Samples {
    std::vector<AVCodecID> codecs;
    std::vector<std::vector<std::pair<int, size_t>>> lanes;
};

std::optional<Samples> readSamples(const std::filesystem::path& movie, bool firstOnly = false) {
    ffmpeg::Input input;
    try {
        input = ffmpeg::openInput(movie);
    } catch (const std::exception& e) {
        remuxLog.error(e.what());
        return std::nullopt;
    }
    Samples samples;
    std::vector<int> laneOf(input->nb_streams, -1);
    std::vector<bool> video, started;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* in = input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
            (in->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        laneOf[i] = int(samples.codecs.size());
        samples.codecs.push_back(in->codecpar->codec_id);
        video.push_back(type == AVMEDIA_TYPE_VIDEO);
        started.push_back(false);
    }
    samples.lanes.resize(samples.codecs.size());
    ffmpeg::Packet packet = ffmpeg::makePacket();
    // The same choice of samples as remux() makes without a range; a movie
    // cut off by a crash ends where its reading stops, there as here.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int lane = laneOf[size_t(packet->stream_index)];
        bool take = lane >= 0 && packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (take && video[size_t(lane)] && !started[size_t(lane)] && !(packet->flags & AV_PKT_FLAG_KEY)) take = false;
        if (take) {
            started[size_t(lane)] = true;
            const std::string_view bytes(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
            samples.lanes[size_t(lane)].emplace_back(packet->size, std::hash<std::string_view>{}(bytes));
        }
        av_packet_unref(packet.get());
        if (take && firstOnly) break;
    }
    return samples;
}

bool holdsAny(const Samples& samples) {
    return std::any_of(samples.lanes.begin(), samples.lanes.end(), [](const auto& l) { return !l.empty(); });
}

}  // namespace

bool isCopyOf(const std::filesystem::path& copy, const std::filesystem::path& source) {
    const std::optional<Samples> copied = readSamples(copy);
    if (!copied) return false;
    const std::optional<Samples> original = readSamples(source);
    if (!original) return false;
    return holdsAny(*copied) && copied->codecs == original->codecs && copied->lanes == original->lanes;
}

bool copiesNothing(const std::filesystem::path& source) {
    const std::optional<Samples> first = readSamples(source, true);
    return first && !holdsAny(*first);
}

void remux(const std::filesystem::path& source, const std::filesystem::path& destination,
           std::optional<TimeRange> range) {
    // The copy's streams take every fact the probe learns.
    ffmpeg::Input input = ffmpeg::openInput(source, ffmpeg::Probe::always);
    if (range && !range->isValid()) failCopy(destination, "the time range is not valid");

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, nullptr, destination.c_str()) < 0 || !raw)
        failCopy(destination, "unknown movie type " + destination.extension().string());
    ffmpeg::Output output(raw);

    std::vector<Lane> lanes(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* in = input->streams[i];
        AVMediaType type = in->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        if (in->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        AVStream* out = avformat_new_stream(raw, nullptr);
        if (!out) throw std::bad_alloc();
        if (int copied = avcodec_parameters_copy(out->codecpar, in->codecpar); copied < 0)
            failCopy(destination, ffmpeg::errorText(copied));
        // Keep the source's tag where the destination knows it (ProRes 4444 stays
        // "ap4h"); otherwise the muxer chooses, and HEVC gets "hvc1", which players expect.
        uint32_t tag = in->codecpar->codec_tag;
        bool known =
            tag && raw->oformat->codec_tag && av_codec_get_id(raw->oformat->codec_tag, tag) == in->codecpar->codec_id;
        out->codecpar->codec_tag = known ? tag : 0;
        if (in->codecpar->codec_id == AV_CODEC_ID_HEVC) out->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        out->disposition = in->disposition;
        if (int copied = av_dict_copy(&out->metadata, in->metadata, 0); copied < 0)
            remuxLog.warning("track metadata not copied (" + ffmpeg::errorText(copied) + ")");
        ffmpeg::setRotationDegrees(out, ffmpeg::rotationDegrees(in));
        Lane& lane = lanes[i];
        lane.output = out->index;
        lane.video = type == AVMEDIA_TYPE_VIDEO;
        lane.start = range ? ffmpeg::fromMediaTime(range->start, in->time_base) : 0;
        lane.end = range ? ffmpeg::fromMediaTime(range->end(), in->time_base) : INT64_MAX;
        lane.clip = lane.end;
        if (!range && in->duration > 0 && in->duration != AV_NOPTS_VALUE)
            lane.clip = (in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time) + in->duration;
    }
    if (raw->nb_streams == 0) failCopy(destination, "the movie has no video or audio");

    if (range && range->start > MediaTime::zero()) {
        int64_t target = ffmpeg::fromMediaTime(range->start, AVRational{1, AV_TIME_BASE});
        int result = av_seek_frame(input.get(), -1, target, AVSEEK_FLAG_BACKWARD);
        if (result < 0) remuxLog.warning("seek failed (" + ffmpeg::errorText(result) + "), reading from the start");
    }

    int result = avio_open(&raw->pb, destination.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) failCopy(destination, ffmpeg::errorText(result));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(raw, &options);
    av_dict_free(&options);
    if (result < 0) failCopy(destination, ffmpeg::errorText(result));

    ffmpeg::Packet packet = ffmpeg::makePacket();
    int64_t copied = 0;
    auto copy = [&](Lane& lane, AVPacket& sample) {
        if (lane.clip != INT64_MAX && sample.duration > 0 && sample.pts + sample.duration > lane.clip &&
            sample.pts < lane.clip)
            sample.duration = lane.clip - sample.pts;
        sample.pts -= lane.start;
        if (sample.dts != AV_NOPTS_VALUE) sample.dts -= lane.start;
        AVStream* in = input->streams[sample.stream_index];
        sample.stream_index = lane.output;
        av_packet_rescale_ts(&sample, in->time_base, raw->streams[lane.output]->time_base);
        sample.pos = -1;
        int written = av_interleaved_write_frame(raw, &sample);
        if (written < 0) failCopy(destination, ffmpeg::errorText(written));
        ++copied;
    };
    while (true) {
        result = av_read_frame(input.get(), packet.get());
        if (result == AVERROR_EOF) break;
        if (result < 0) {
            // A movie cut off by a crash ends in a partial fragment: keep what came before.
            remuxLog.warning("reading " + source.filename().string() + " stopped (" + ffmpeg::errorText(result) + ")");
            break;
        }
        Lane& lane = lanes[size_t(packet->stream_index)];
        bool take = lane.output >= 0 && packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (take && packet->pts >= lane.end) take = false;
        if (take && lane.video) {
            // Decoding needs everything from the key frame before the start.
            if (!lane.started && !(packet->flags & AV_PKT_FLAG_KEY)) take = false;
        } else if (take && packet->pts + std::max<int64_t>(packet->duration, 0) <= lane.start && range) {
            take = false;  // audio wholly before the range
        }
        if (!take) {
            av_packet_unref(packet.get());
            continue;
        }
        lane.started = true;
        if (lane.pending) {
            AVPacket* before = lane.pending.get();
            if (before->duration <= 0 && before->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE &&
                packet->dts > before->dts) {
                before->duration = packet->dts - before->dts;
                lane.step = before->duration;
            }
            copy(lane, *before);
            lane.pending.reset();
        }
        if (packet->duration <= 0) {
            lane.pending = ffmpeg::makePacket();
            av_packet_move_ref(lane.pending.get(), packet.get());
            continue;
        }
        copy(lane, *packet);
    }
    // The last sample of a lane lasts until the track's end (or the range's),
    // but no longer than the one before it: without a length the muxer would
    // give it the average one, and a still picture written a last time just
    // before the stop would run far past the sound; a movie cut off by a crash
    // claims an end it no longer holds.
    for (Lane& lane : lanes) {
        if (!lane.pending) continue;
        AVPacket* last = lane.pending.get();
        if (lane.clip != INT64_MAX && last->pts < lane.clip) last->duration = lane.clip - last->pts;
        if (lane.step > 0 && (last->duration <= 0 || last->duration > lane.step)) last->duration = lane.step;
        copy(lane, *last);
        lane.pending.reset();
    }
    if (copied == 0) failCopy(destination, "the movie holds no frames to copy");
    result = av_write_trailer(raw);
    if (result < 0) failCopy(destination, ffmpeg::errorText(result));
    result = avio_closep(&raw->pb);
    if (result < 0) failCopy(destination, ffmpeg::errorText(result));
}

}  // namespace kivo::Remuxer
