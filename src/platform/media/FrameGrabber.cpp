#include "platform/media/FrameGrabber.h"

#include <QTransform>

#include <algorithm>
#include <vector>

#include "platform/ScopedLog.h"
#include "platform/media/DecodeLoop.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/TrackReader.h"

namespace kivo {

namespace {
constexpr LogScope grabberLog("frame grabber");
}  // namespace

namespace {

// Closer than this to the window, reading on beats a jump to a key frame.
const MediaTime kReadOnRather{1, 15};

}  // namespace

struct FrameGrabber::State {
    std::filesystem::path movie;
    QSize maxSize;
    MediaTime tolerance;
    ffmpeg::Input input;
    AVStream* stream = nullptr;
    ffmpeg::Codec codec;
    std::optional<DecodeLoop> decoding;        // over input, stream and codec once they are open
    AVFrame* frame = nullptr;                  // decoding's frame, the picture next() gave
    ffmpeg::Frame last = ffmpeg::makeFrame();  // the picture decoded before `frame`, shown until it starts
    MediaTime lastTime = MediaTime::invalid();
    ffmpeg::Sws sws;
    int rotation = 0;
    MediaTime trackEnd = MediaTime::invalid();
    std::vector<MediaTime> keys;  // key frame times from the movie's index, ascending
    int64_t decoded = 0;
    // The decoder holds every reference picture since its key frame, so
    // reading on from lastTime gives correct pictures.
    bool canReadOn = false;
    // The decoding time of the newest packet given to the decoder; invalid
    // once it was flushed.
    MediaTime sentUntil = MediaTime::invalid();

    void seek(MediaTime to);
    bool next();
    QImage toImage(const AVFrame* source);
    void keep();  // frame becomes last
    std::optional<MediaTime> keyNear(MediaTime t, MediaTime tolerance) const;
    bool keyBetween(MediaTime after, MediaTime until) const;
    std::optional<QImage> fromKey(MediaTime key, MediaTime a, MediaTime b);
    std::optional<QImage> readOn(MediaTime a, MediaTime b);
};

FrameGrabber::FrameGrabber(const std::filesystem::path& movie, QSize maxSize, MediaTime tolerance)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.movie = movie;
    s.maxSize = maxSize;
    s.tolerance = tolerance.isValid() && tolerance > MediaTime::zero() ? tolerance : MediaTime::zero();
    s.input = ffmpeg::openInput(movie);
    for (unsigned i = 0; i < s.input->nb_streams; ++i) {
        AVStream* st = s.input->streams[i];
        const bool picture =
            st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (picture && !s.stream)
            s.stream = st;
        else
            st->discard = AVDISCARD_ALL;
    }
    if (!s.stream) throw MediaError("The movie \"" + movie.filename().string() + "\" has no video.");
    // One thread: these pictures are background work, and frame threads
    // would decode pictures past the one asked for.
    s.codec = ffmpeg::openDecoder(s.stream, 1);
    s.codec->skip_loop_filter = AVDISCARD_ALL;
    s.decoding.emplace(s.input.get(), s.stream, s.codec.get(), grabberLog, movie.filename().string());
    s.frame = s.decoding->frame();
    s.decoding->setPacketCheck([&s](const AVPacket& p) {
        const MediaTime at = ffmpeg::toMediaTime(p.dts, s.stream->time_base);
        if (at.isValid() && (!s.sentUntil.isValid() || at > s.sentUntil)) s.sentUntil = at;
        return DecodeLoop::PacketUse::send;
    });
    s.rotation = ffmpeg::rotationDegrees(s.stream);
    const AVRational base = s.stream->time_base;
    s.trackEnd = ffmpeg::toMediaTime(s.stream->duration, base);
    if (s.trackEnd.isValid() && s.stream->start_time != AV_NOPTS_VALUE)
        s.trackEnd += ffmpeg::toMediaTime(s.stream->start_time, base);
    const int entries = avformat_index_get_entries_count(s.stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(s.stream, i);
        if (e && (e->flags & AVINDEX_KEYFRAME)) {
            MediaTime t = ffmpeg::toMediaTime(e->timestamp, base);
            if (t.isValid()) s.keys.push_back(t);
        }
    }
    std::sort(s.keys.begin(), s.keys.end());
}

FrameGrabber::~FrameGrabber() = default;

int64_t FrameGrabber::framesDecoded() const {
    return state_->decoded;
}

void FrameGrabber::State::seek(MediaTime to) {
    to = max(to, MediaTime::zero());
    int64_t target = ffmpeg::fromMediaTime(to, stream->time_base);
    // Forward to a key frame past every packet the decoder has seen: it
    // starts afresh there by itself. Without reordered pictures it holds none
    // back, so the flush (which frees and later zeroes all its tables and
    // picture memory again) is left out.
    auto key = std::upper_bound(keys.begin(), keys.end(), to);
    const bool freshStart = !decoding->inputDone() && !decoding->decoderDone() && codec->has_b_frames == 0 &&
                            sentUntil.isValid() && key != keys.begin() && *std::prev(key) > sentUntil;
    bool flush = !freshStart;
    if (av_seek_frame(input.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // Reading from the start still finds the picture, only slower.
        int result = av_seek_frame(input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
        if (result < 0) grabberLog.warning("seek failed (" + ffmpeg::errorText(result) + ")");
        flush = true;
    }
    if (flush) sentUntil = MediaTime::invalid();
    decoding->restart(to, flush);
    av_frame_unref(last.get());
    lastTime = MediaTime::invalid();
}

bool FrameGrabber::State::next() {
    while (decoding->next()) {
        ++decoded;
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = frame->pts;
        if (ffmpeg::toMediaTime(pts, stream->time_base).isValid()) return true;
        av_frame_unref(frame);
    }
    canReadOn = false;
    return false;
}

void FrameGrabber::State::keep() {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    lastTime = ffmpeg::toMediaTime(pts, stream->time_base);
    av_frame_unref(last.get());
    av_frame_move_ref(last.get(), frame);
}

QImage FrameGrabber::State::toImage(const AVFrame* source) {
    const bool turned = rotation == 90 || rotation == 270;
    QSize shown = turned ? QSize(source->height, source->width) : QSize(source->width, source->height);
    if (!maxSize.isEmpty() && (shown.width() > maxSize.width() || shown.height() > maxSize.height()))
        shown = shown.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QSize stored = turned ? shown.transposed() : shown;
    QImage out(stored, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) throw MediaError("The movie's pictures couldn't be converted.");
    // Scaled straight from the decoded planes: the full-size picture is never made.
    sws.reset(sws_getCachedContext(sws.release(), source->width, source->height, AVPixelFormat(source->format),
                                   stored.width(), stored.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr));
    if (!sws) throw MediaError("The movie's pictures couldn't be converted.");
    const bool bt709 =
        source->colorspace == AVCOL_SPC_BT709 || (source->colorspace == AVCOL_SPC_UNSPECIFIED && source->height >= 720);
    const bool fullRange = source->color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[1] = {out.bits()};
    int strides[1] = {int(out.bytesPerLine())};
    sws_scale(sws.get(), source->data, source->linesize, 0, source->height, planes, strides);
    if (rotation != 0) out = out.transformed(QTransform().rotate(rotation));
    return out;
}

std::optional<MediaTime> FrameGrabber::State::keyNear(MediaTime t, MediaTime within) const {
    auto it = std::lower_bound(keys.begin(), keys.end(), t);
    std::optional<MediaTime> best;
    auto consider = [&](MediaTime k) {
        MediaTime d = k > t ? k - t : t - k;
        if (d > within) return;
        if (!best || d < (*best > t ? *best - t : t - *best)) best = k;
    };
    if (it != keys.end()) consider(*it);
    if (it != keys.begin()) consider(*std::prev(it));
    return best;
}

bool FrameGrabber::State::keyBetween(MediaTime after, MediaTime until) const {
    auto it = std::upper_bound(keys.begin(), keys.end(), after);
    return it != keys.end() && *it <= until;
}

std::optional<QImage> FrameGrabber::State::fromKey(MediaTime key, MediaTime a, MediaTime b) {
    seek(key);
    // Only key frames are decoded: the first picture out is the key frame.
    codec->skip_frame = AVDISCARD_NONKEY;
    const bool got = next();
    codec->skip_frame = AVDISCARD_DEFAULT;
    // Pictures sent after it were passed over, and reading on would show
    // damage; a decoder that gives each picture as its packet arrives was
    // sent the key frame alone, and reads on from it as from any picture.
    canReadOn = got && codec->has_b_frames == 0 && !decoding->decoderDone() && sentUntil.isValid() &&
                ffmpeg::toMediaTime(frame->pkt_dts, stream->time_base) == sentUntil;
    if (!got) return std::nullopt;
    keep();
    if (lastTime < a || lastTime > b) return std::nullopt;  // the index was off (reordered frames)
    return toImage(last.get());
}

std::optional<QImage> FrameGrabber::State::readOn(MediaTime a, MediaTime b) {
    if (last->buf[0] && lastTime >= a && lastTime <= b) return toImage(last.get());
    // Pictures nothing refers to are left out until the window opens.
    codec->skip_frame = AVDISCARD_NONREF;
    std::optional<QImage> out;
    while (true) {
        if (!next()) {
            // A file cut short before the window: the last picture read
            // would stand in for pictures that were never read.
            if (auto stopped = decoding->endedEarly(); stopped && *stopped <= a) throw MovieEndedEarly(movie, *stopped);
            // The end: the last picture shows until the track ends.
            if (last->buf[0] && lastTime <= b && (!trackEnd.isValid() || trackEnd > a)) out = toImage(last.get());
            break;
        }
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = frame->pts;
        const MediaTime time = ffmpeg::toMediaTime(pts, stream->time_base);
        if (time < a) {
            keep();
            continue;
        }
        if (time <= b || !last->buf[0]) {
            keep();
            if (time <= b) out = toImage(last.get());
        } else {
            // The window passed between two pictures: the earlier one shows in it.
            out = toImage(last.get());
            keep();
        }
        break;
    }
    codec->skip_frame = AVDISCARD_DEFAULT;
    canReadOn = !decoding->decoderDone();
    return out;
}

QImage FrameGrabber::grab(MediaTime time) {
    State& s = *state_;
    if (!time.isValid() || time < MediaTime::zero()) time = MediaTime::zero();
    const MediaTime a = max(MediaTime::zero(), time - s.tolerance);
    const MediaTime b = time + s.tolerance;
    const std::optional<MediaTime> key = s.keyNear(time, s.tolerance);
    // Reading on from the last picture costs the pictures up to the window;
    // a key frame in between, or one inside the window, costs less.
    const bool ahead = s.canReadOn && s.lastTime.isValid() && s.lastTime < b && !s.keyBetween(s.lastTime, a);
    const bool near = ahead && (s.lastTime >= a || a - s.lastTime <= kReadOnRather);
    std::optional<QImage> out;
    if (ahead && (near || !key)) out = s.readOn(a, b);
    if (!out && key && !(ahead && near)) out = s.fromKey(*key, a, b);
    if (!out) {
        s.seek(a);
        out = s.readOn(a, b);
    }
    if (!out || out->isNull())
        throw MediaError("The movie \"" + s.movie.filename().string() + "\" has no picture at " +
                         std::to_string(time.seconds()) + " s.");
    return *out;
}

QImage FrameGrabber::image(const std::filesystem::path& movie, MediaTime time, QSize maxSize, MediaTime tolerance) {
    auto track = MediaAsset::open(movie).firstTrack(MediaTrack::Kind::video);
    if (!track) throw MediaError("The movie \"" + movie.filename().string() + "\" has no video.");
    if (!time.isValid() || time < MediaTime::zero()) time = MediaTime::zero();

    std::optional<VideoFrame> frame =
        TrackReader(movie, track->trackID, TimeRange(time, MediaTime{3600 * 24, 1})).nextVideoFrame();
    if (!frame) {
        // Past the last frame: the last one, when close enough.
        MediaTime from = tolerance.isValid() ? max(MediaTime::zero(), time - tolerance) : MediaTime::zero();
        TrackReader reader(movie, track->trackID, TimeRange(from, MediaTime{3600 * 24, 1}));
        while (auto next = reader.nextVideoFrame()) frame = std::move(next);
    }
    if (!frame || (tolerance.isValid() && frame->time > time + tolerance))
        throw MediaError("The movie \"" + movie.filename().string() + "\" has no picture at " +
                         std::to_string(time.seconds()) + " s.");

    QImage picture(frame->pixels.get(), frame->width, frame->height, frame->bytesPerRow,
                   QImage::Format_ARGB32_Premultiplied);
    QImage upright =
        track->rotationDegrees != 0 ? picture.transformed(QTransform().rotate(track->rotationDegrees)) : picture.copy();
    if (!maxSize.isEmpty() && (upright.width() > maxSize.width() || upright.height() > maxSize.height()))
        upright = upright.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return upright.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace kivo
