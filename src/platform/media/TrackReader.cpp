#include "platform/media/TrackReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/FramePool.h"
#include "platform/ScopedLog.h"
#include "platform/media/DecodeLoop.h"
#include "platform/media/Ffmpeg.h"

namespace kivo {

namespace {
constexpr LogScope trackReaderLog("track reader");
}  // namespace

namespace {
constexpr int kReadAudioRate = 48000;
// A jump to a time the index doesn't reach yet (a fragmented movie read
// part-way) reads on when it is at most this far ahead.
const MediaTime kReadOnUnindexed{3, 1};
// Pictures up to this many pixels (720p) are decoded on one thread.
constexpr int64_t kOneThreadPixels = 1280 * 720;
std::atomic<int64_t> readersOpened{0};
}  // namespace

struct TrackReader::State {
    ffmpeg::Input input;
    ffmpeg::Codec codec;
    AVStream* stream = nullptr;
    std::optional<DecodeLoop> decoding;  // over input, stream and codec once they are open
    MediaTrack::Kind kind = MediaTrack::Kind::other;
    MediaTime start = MediaTime::zero();
    MediaTime end = MediaTime::invalid();  // invalid: no end
    ffmpeg::Sws sws;
    ffmpeg::Swr swr;
    bool finished = false;
    ffmpeg::Frame held;  // decided when the next frame shows where it ends
    MediaTime heldTime;
    int inputRate = 0;
    MediaTime nextTime = MediaTime::zero();
    std::shared_ptr<FramePool> pool;
    bool yuvAllowed = false;
    // Video packets that end at or before this (stream time base) give no
    // picture anyone wants: those nothing refers to are not decoded.
    int64_t unneededUntil = AV_NOPTS_VALUE;
    std::function<bool()> stop;
    bool interrupted = false;

    // The next decoded frame in decoding->frame(); false at the end.
    bool decode() { return decoding->next(); }
    DecodeLoop::PacketUse checkPacket(const AVPacket& p);
    VideoFrame toBgra(const AVFrame* source);
    VideoFrame convert(ffmpeg::Frame decoded);
    bool beforeEnd(MediaTime t) const { return !end.isValid() || t < end; }
};

TrackReader::TrackReader(const std::filesystem::path& movie, int trackID, std::optional<TimeRange> range,
                         int decoderThreads)
    : state_(std::make_unique<State>()) {
    ++readersOpened;
    State& s = *state_;
    s.input = ffmpeg::openInput(movie);
    if (trackID < 1 || trackID > int(s.input->nb_streams))
        throw MediaError("The movie \"" + movie.filename().string() + "\" has no track " + std::to_string(trackID) +
                         ".");
    s.stream = s.input->streams[trackID - 1];
    AVMediaType type = s.stream->codecpar->codec_type;
    s.kind = type == AVMEDIA_TYPE_VIDEO   ? MediaTrack::Kind::video
             : type == AVMEDIA_TYPE_AUDIO ? MediaTrack::Kind::audio
                                          : MediaTrack::Kind::other;
    if (s.kind == MediaTrack::Kind::other)
        throw MediaError("The movie \"" + movie.filename().string() + "\" has no picture or sound in track " +
                         std::to_string(trackID) + ".");
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        if (int(i) != trackID - 1) s.input->streams[i]->discard = AVDISCARD_ALL;
    // One core decodes a picture this small many times faster than it plays
    // (a camera beside the screen): frame threads would only add hand-offs,
    // about a third more CPU.
    const AVCodecParameters* format = s.stream->codecpar;
    if (s.kind == MediaTrack::Kind::video && format->width > 0 && format->height > 0 &&
        int64_t(format->width) * format->height <= kOneThreadPixels)
        decoderThreads = 1;
    s.codec = ffmpeg::openDecoder(s.stream, decoderThreads);
    s.decoding.emplace(s.input.get(), s.stream, s.codec.get(), trackReaderLog, movie.filename().string());
    s.decoding->setPacketCheck([&s](const AVPacket& p) { return s.checkPacket(p); });
    if (range) {
        s.start = range->start;
        s.end = range->end();
        s.decoding->setReadFrom(s.start);
        // Audio decoders need the packets before a cut to rebuild its first
        // samples (AAC overlaps frames): seek a little earlier and drop the lead-in.
        MediaTime seekTo = range->start;
        if (s.kind == MediaTrack::Kind::audio) seekTo = max(MediaTime::zero(), seekTo - MediaTime{1, 5});
        if (seekTo > MediaTime::zero()) {
            int64_t target = ffmpeg::fromMediaTime(seekTo, s.stream->time_base);
            if (av_seek_frame(s.input.get(), s.stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
                // Reading from the start still finds the range, only slower.
                int result = av_seek_frame(s.input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
                if (result < 0) trackReaderLog.warning("seek failed (" + ffmpeg::errorText(result) + ")");
            }
        }
    }
}

TrackReader::~TrackReader() = default;

TrackReader TrackReader::firstOfKind(const std::filesystem::path& movie, MediaTrack::Kind kind,
                                     std::optional<TimeRange> range) {
    auto track = MediaAsset::open(movie).firstTrack(kind);
    if (!track)
        throw MediaError("The movie \"" + movie.filename().string() + "\" has no " +
                         (kind == MediaTrack::Kind::video ? "video." : "audio."));
    return TrackReader(movie, track->trackID, range);
}

void TrackReader::setFramePool(std::shared_ptr<FramePool> pool) {
    state_->pool = std::move(pool);
}

void TrackReader::setYuvAllowed(bool allowed) {
    state_->yuvAllowed = allowed;
}

MediaTrack::Kind TrackReader::kind() const {
    return state_->kind;
}

DecodeLoop::PacketUse TrackReader::State::checkPacket(const AVPacket& p) {
    // Far enough past the end that no frame inside the range can follow.
    if (end.isValid() && p.dts != AV_NOPTS_VALUE &&
        ffmpeg::toMediaTime(p.dts, stream->time_base) > end + MediaTime{1, 1})
        return DecodeLoop::PacketUse::endInput;
    if (kind == MediaTrack::Kind::video) {
        // Read per packet by the decoder (and handed on to its frame threads).
        bool unneeded = unneededUntil != AV_NOPTS_VALUE && p.pts != AV_NOPTS_VALUE && p.duration > 0 &&
                        p.pts + p.duration <= unneededUntil;
        codec->skip_frame = unneeded ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    }
    return DecodeLoop::PacketUse::send;
}

namespace {

// Whether BGRA would be read from the picture with the BT.709 matrix.
bool readsAsBt709(const AVFrame* picture) {
    return picture->colorspace == AVCOL_SPC_BT709 ||
           (picture->colorspace == AVCOL_SPC_UNSPECIFIED && picture->height >= 720);
}

// 8-bit 4:2:0 that a writer may scale as it is: the writer's BT.709
// limited-range pictures hold the same colours.
bool plainYuv(const AVFrame* picture) {
    return picture->format == AV_PIX_FMT_YUV420P && picture->color_range != AVCOL_RANGE_JPEG && readsAsBt709(picture) &&
           picture->linesize[0] > 0 && picture->linesize[1] > 0 && picture->linesize[2] > 0;
}

}  // namespace

VideoFrame TrackReader::State::convert(ffmpeg::Frame decoded) {
    if (!yuvAllowed || !plainYuv(decoded.get())) return toBgra(decoded.get());
    // No copy: the frame holds the decoder's buffers until its last holder lets go.
    std::shared_ptr<AVFrame> owner(decoded.release(), [](AVFrame* f) { av_frame_free(&f); });
    VideoFrame out;
    out.format = VideoFrame::Format::yuv420;
    out.width = owner->width;
    out.height = owner->height;
    out.bytesPerRow = owner->linesize[0];
    out.pixels = std::shared_ptr<uint8_t[]>(owner, owner->data[0]);
    out.decoded = owner.get();
    out.decoderReads = [](const void* frame) {
        return !av_frame_is_writable(const_cast<AVFrame*>(static_cast<const AVFrame*>(frame)));
    };
    for (int p = 0; p < 2; ++p) {
        out.chroma[p] = owner->data[p + 1];
        out.chromaBytesPerRow[p] = owner->linesize[p + 1];
    }
    return out;
}

VideoFrame TrackReader::State::toBgra(const AVFrame* source) {
    // Every pixel is written below: pooled memory needs no clearing, and
    // reused memory costs no fresh pages.
    if (!pool) pool = FramePool::make(8);
    VideoFrame out = pool->take(source->width, source->height, false);
    sws.reset(sws_getCachedContext(sws.release(), source->width, source->height, AVPixelFormat(source->format),
                                   source->width, source->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr));
    if (!sws) throw MediaError("The movie's pictures couldn't be converted.");
    bool bt709 = readsAsBt709(source);
    bool fullRange = source->color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[1] = {out.pixels.get()};
    int strides[1] = {out.bytesPerRow};
    sws_scale(sws.get(), source->data, source->linesize, 0, source->height, planes, strides);
    return out;
}

std::optional<VideoFrame> TrackReader::nextVideoFrame() {
    return nextVideoFrame(MediaTime::invalid());
}

std::optional<MediaTime> TrackReader::endedEarly() const {
    return state_->decoding->endedEarly();
}

std::optional<MediaTime> TrackReader::upcomingTime() const {
    const State& s = *state_;
    if (s.kind != MediaTrack::Kind::video || !s.held) return std::nullopt;
    return s.heldTime;
}

std::optional<VideoFrame> TrackReader::nextVideoFrame(MediaTime shownAt) {
    State& s = *state_;
    const MediaTime until = shownAt.isValid() ? max(s.start, shownAt) : s.start;
    if (s.kind != MediaTrack::Kind::video) return std::nullopt;
    s.unneededUntil = ffmpeg::fromMediaTime(until, s.stream->time_base);
    s.interrupted = false;
    auto convert = [&](ffmpeg::Frame decoded, MediaTime time) {
        VideoFrame out = s.convert(std::move(decoded));
        out.time = time;
        return out;
    };
    while (!s.finished && s.decode()) {
        AVFrame* decoded = s.decoding->frame();
        int64_t pts = decoded->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = decoded->pts;
        MediaTime time = ffmpeg::toMediaTime(pts, s.stream->time_base);
        if (!time.isValid()) {
            av_frame_unref(decoded);
            continue;
        }
        if (!s.beforeEnd(time)) {
            av_frame_unref(decoded);
            s.finished = true;
            break;
        }
        ffmpeg::Frame previous = std::move(s.held);
        MediaTime previousTime = s.heldTime;
        s.held = ffmpeg::makeFrame();
        av_frame_move_ref(s.held.get(), decoded);
        s.heldTime = time;
        // A frame is decided by the next one: it shows until that one starts.
        // One that ends before `until` is dropped without being converted.
        if (previous && time > until) return convert(std::move(previous), previousTime);
        if (s.stop && s.stop()) {
            s.interrupted = true;
            return std::nullopt;
        }
    }
    s.finished = true;
    // The last frame shows until the track ends, not beyond it.
    MediaTime trackEnd = ffmpeg::toMediaTime(s.stream->duration, s.stream->time_base);
    if (s.stream->start_time != AV_NOPTS_VALUE && trackEnd.isValid())
        trackEnd += ffmpeg::toMediaTime(s.stream->start_time, s.stream->time_base);
    if (s.held && s.heldTime < s.start && trackEnd.isValid() && trackEnd <= s.start) s.held.reset();
    if (s.held) {
        ffmpeg::Frame last = std::move(s.held);
        return convert(std::move(last), s.heldTime);
    }
    return std::nullopt;
}

void TrackReader::setInterruption(std::function<bool()> stop) {
    state_->stop = std::move(stop);
}

bool TrackReader::interrupted() const {
    return state_->interrupted;
}

int64_t TrackReader::openedCount() {
    return readersOpened.load();
}

bool TrackReader::seek(MediaTime time) {
    State& s = *state_;
    if (s.kind != MediaTrack::Kind::video) return false;
    if (!time.isValid() || time < MediaTime::zero()) time = MediaTime::zero();
    const int64_t target = ffmpeg::fromMediaTime(time, s.stream->time_base);
    // Reading on from the frame in hand passes every frame up to the time;
    // a key frame on the way (by the index, in decoding order) is where a
    // jump would start anyway, and starts later.
    bool readOn = s.held && s.heldTime <= time;
    if (readOn) {
        const int key = av_index_search_timestamp(s.stream, target, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* entry = key >= 0 ? avformat_index_get_entry(s.stream, key) : nullptr;
        const int64_t lastDts = s.decoding->lastDts();
        if (entry && lastDts != AV_NOPTS_VALUE && entry->timestamp > lastDts) readOn = false;
        const int count = avformat_index_get_entries_count(s.stream);
        const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(s.stream, count - 1) : nullptr;
        const bool indexed = last && last->timestamp >= target;
        if (!indexed && time > s.heldTime + kReadOnUnindexed) readOn = false;
    }
    s.start = time;
    s.decoding->setReadFrom(time);
    if (readOn) return true;
    if (av_seek_frame(s.input.get(), s.stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // Reading from the start still finds the time, only slower.
        int result = av_seek_frame(s.input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
        if (result < 0) trackReaderLog.warning("seek failed (" + ffmpeg::errorText(result) + ")");
    }
    s.decoding->restart(time, true);
    s.held.reset();
    s.heldTime = MediaTime::invalid();
    s.finished = false;
    return true;
}

std::optional<AudioBuffer> TrackReader::nextAudio() {
    State& s = *state_;
    if (s.kind != MediaTrack::Kind::audio) return std::nullopt;
    while (!s.finished && s.decode()) {
        AVFrame* in = s.decoding->frame();
        if (!s.swr) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            SwrContext* raw = nullptr;
            int result = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, kReadAudioRate, &in->ch_layout,
                                             AVSampleFormat(in->format), in->sample_rate, 0, nullptr);
            s.swr.reset(raw);
            if (result < 0 || swr_init(raw) < 0) throw MediaError("The movie's sound couldn't be converted.");
            s.inputRate = in->sample_rate;
        }
        int64_t pts = in->best_effort_timestamp != AV_NOPTS_VALUE ? in->best_effort_timestamp : in->pts;
        MediaTime time = ffmpeg::toMediaTime(pts, s.stream->time_base);
        if (time.isValid()) {
            // Samples still inside the resampler come out first.
            time -= MediaTime{swr_get_delay(s.swr.get(), kReadAudioRate), kReadAudioRate};
        } else {
            time = s.nextTime;
        }
        int capacity = swr_get_out_samples(s.swr.get(), in->nb_samples);
        AudioBuffer buffer;
        buffer.samples.resize(size_t(std::max(capacity, 0)) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer.samples.data())};
        int made =
            swr_convert(s.swr.get(), out, capacity, const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
        av_frame_unref(in);
        if (made <= 0) continue;
        buffer.samples.resize(size_t(made) * 2);
        buffer.time = time;
        s.nextTime = time + buffer.duration();
        if (!time.isValid()) continue;
        // Cut to the range, to the sample.
        int64_t first = 0, last = made;
        if (time < s.start)
            first = std::min<int64_t>(made, ffmpeg::fromMediaTime(s.start - time, AVRational{1, kReadAudioRate}));
        if (s.end.isValid()) {
            int64_t untilEnd = ffmpeg::fromMediaTime(s.end - time, AVRational{1, kReadAudioRate});
            last = std::clamp<int64_t>(untilEnd, 0, made);
            if (untilEnd <= made) s.finished = true;
        }
        if (last <= first) continue;
        if (first > 0 || last < made) {
            buffer.samples = std::vector<float>(buffer.samples.begin() + first * 2, buffer.samples.begin() + last * 2);
            buffer.time = time + MediaTime{first, kReadAudioRate};
        }
        return buffer;
    }
    s.finished = true;
    return std::nullopt;
}

}  // namespace kivo
