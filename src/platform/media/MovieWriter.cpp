#include "platform/media/MovieWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Log.h"
#include "platform/RecorderError.h"
#include "platform/SerialQueue.h"
#include "platform/media/Ffmpeg.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kivo {

namespace {

constexpr AVRational kVideoTimeBase{1, 90000};
constexpr int kAudioRate = 48000;
// Capture stamps jitter by a few milliseconds; only gaps and overlaps larger
// than this are filled with silence or cut.
constexpr int64_t kAudioSlackSamples = kAudioRate / 50;
// A gap in the sound up to this long is filled with silence so the sound
// stays with the picture; a longer jump either way is a discontinuity of the
// source's clock: the sound goes on where it was and later buffers keep the
// new offset, so memory stays bounded whatever the stamps say.
constexpr int64_t kAudioMaxGapSamples = int64_t(kAudioRate) * 10;
// Converted pictures waiting for the encoder take at most about this much.
constexpr int64_t kEncodeQueueBytes = int64_t(96) << 20;
// Pictures kept for reuse once the encoder has caught up; the rest are freed.
constexpr size_t kSparePictures = 2;

}  // namespace

MovieWriter::RealTimeDelay MovieWriter::realTimeDelay(double framesPerSecond) {
    const int budget = std::max(1, int(std::floor(0.2 * (framesPerSecond > 0 ? framesPerSecond : 60))));
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    RealTimeDelay delay;
    delay.frameThreads = std::clamp((budget + 1) / 2, 1, cores);
    delay.lookahead = budget - delay.frameThreads;
    return delay;
}

struct MovieWriter::State {
    explicit State(Settings s) : settings(std::move(s)) {}

    struct AudioTrack {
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
        std::atomic<int> pending{0};
    };

    Settings settings;
    std::atomic<Status> status{Status::unknown};
    std::atomic<int64_t> droppedVideo{0};
    std::atomic<int64_t> droppedAudio{0};
    std::atomic<int64_t> writtenVideo{0};
    std::atomic<int64_t> lateVideo{0};

    mutable std::mutex errorMutex;  // guards errorText
    std::string errorText;

    std::mutex appendMutex;  // guards sessionStart, lastAppendedVideo
    MediaTime sessionStart = MediaTime::invalid();
    MediaTime lastAppendedVideo = MediaTime::invalid();

    std::mutex roomMutex;  // with roomChanged: waits of non-real-time appends
    std::condition_variable roomChanged;

    std::mutex muxMutex;  // guards output and the muxer's streams
    ffmpeg::Output output;
    bool headerWritten = false;

    // Set by start(), read-only afterwards.
    ffmpeg::Codec videoCodec;
    AVStream* videoStream = nullptr;
    int encodeCapacity = 1;  // converted pictures the encoder may have waiting

    // Owned by the convert queue after start(). Conversion to the encoder's
    // format, in horizontal bands converted side by side: one on the convert
    // queue, the others on `converters`.
    struct Band {
        int top = 0, rows = 0;
        ffmpeg::Sws sws;
    };
    std::vector<Band> bands;
    int bandsFor[2] = {0, 0};                   // the source size the bands were made for
    VideoFrame::Format bandsFormat = VideoFrame::Format::bgra;
    int64_t lastConvertedPts = AV_NOPTS_VALUE;  // codec time base

    // Owned by the video queue after start().
    int64_t lastKeyPts = AV_NOPTS_VALUE;
    ffmpeg::Packet heldVideo;    // the newest packet, written when its duration is known
    int64_t lastFrameTicks = 0;  // the duration of the last written frame, stream time base
    bool testDelayDone = false;

    std::atomic<int> videoPending{0};   // full-size frames appended, not yet converted
    std::atomic<int> encodePending{0};  // converted pictures not yet sent to the encoder

    // Pictures in the encoder's format: taken by the converter, given back by
    // the encoder once sent. Grows while the encoder is behind, back to a few
    // spares when it catches up.
    std::mutex pictureMutex;  // guards sparePictures
    std::vector<ffmpeg::Frame> sparePictures;

    // Owned by the audio queue after start().
    std::vector<std::unique_ptr<AudioTrack>> audio;

    std::atomic<bool> finishing{false};  // set by finish()

    // Declared last: destroyed (and joined) first, while the state they use lives.
    std::vector<std::unique_ptr<SerialQueue>> converters;
    std::unique_ptr<SerialQueue> videoQueue;
    std::unique_ptr<SerialQueue> audioQueue;
    std::unique_ptr<SerialQueue> convertQueue;  // posts to videoQueue and converters

    void fail(const std::string& message) {
        {
            std::lock_guard lock(errorMutex);
            if (errorText.empty()) errorText = message;
        }
        Status expected = Status::writing;
        status.compare_exchange_strong(expected, Status::failed);
        wakeWaiters();
    }
    // Taking the lock first keeps a waiter from missing a status change made
    // between its check and its wait.
    void wakeWaiters() {
        { std::lock_guard lock(roomMutex); }
        roomChanged.notify_all();
    }
    bool writing() const { return status.load() == Status::writing; }
    bool mono() const { return settings.audioChannels == 1; }

    void openVideo();
    void openAudio(const std::string& name);
    using Clock = std::chrono::steady_clock;
    // Real time: true (and the picture counted) when it waited too long since its append.
    bool tooLate(Clock::time_point appended);
    void convertVideo(const VideoFrame& frame, MediaTime start, Clock::time_point appended);
    void encodeVideo(ffmpeg::Frame picture);
    ffmpeg::Frame takePicture();
    void givePicture(ffmpeg::Frame picture);
    bool makeBands(const VideoFrame& frame);
    bool convert(const VideoFrame& frame, AVFrame* picture);
    void convertBand(Band& band, const VideoFrame& frame, AVFrame* picture);
    void drainVideo();
    void writeVideo(ffmpeg::Packet packet);
    void finishVideo(MediaTime endTime, MediaTime start);
    void encodeAudio(AudioTrack& track, const AudioBuffer& buffer, MediaTime start);
    void sendAudio(AudioTrack& track, int64_t count);
    void drainAudio(AudioTrack& track);
    void finishAudio();
    void writePacket(AVPacket* packet);
    void release(std::atomic<int>& pending) {
        {
            std::lock_guard lock(roomMutex);
            --pending;
        }
        roomChanged.notify_all();
    }
};

MovieWriter::MovieWriter(Settings settings) : state_(std::make_unique<State>(std::move(settings))) {}

MovieWriter::~MovieWriter() {
    if (state_->writing()) cancel();
    // The queues join here, before the codecs and the file close; the
    // converter first, as it feeds the encoder.
    state_->convertQueue.reset();
    state_->videoQueue.reset();
    state_->audioQueue.reset();
    state_->converters.clear();
}

void MovieWriter::State::openVideo() {
    const char* encoderName = "libx264";
    if (settings.codec == VideoCodec::hevc) encoderName = "libx265";
    if (settings.codec == VideoCodec::prores4444) encoderName = "prores_ks";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) throw RecorderError::writerFailed(std::string("no ") + encoderName + " encoder");
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
        throw RecorderError::writerFailed("the video size must be even and positive");

    videoCodec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = videoCodec.get();
    c->width = settings.width;
    c->height = settings.height;
    c->time_base = kVideoTimeBase;
    AVRational rate = av_d2q(settings.frameRateHint > 0 ? settings.frameRateHint : 60, 100000);
    c->framerate = rate;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->gop_size = std::max(1, int(std::lround(av_q2d(rate) * settings.maxKeyFrameIntervalSeconds)));
    c->max_b_frames = settings.allowFrameReordering ? 3 : 0;
    c->thread_count = 0;
    // Frames are converted with the BT.709 matrix into limited range (makeBands).
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    AVDictionary* options = nullptr;
    if (settings.codec == VideoCodec::prores4444) {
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
        if (settings.codec == VideoCodec::h264) {
            av_dict_set(&options, "profile", "high", 0);
            if (!settings.allowFrameReordering) av_dict_set(&options, "bf", "0", 0);
            if (settings.realTime) {
                // Frame threads and look-ahead hold a number of pictures, not
                // a time: on a loaded machine that drops most pictures, a
                // dozen of them is seconds that a kill loses. Sliced threads
                // hand each picture out as soon as it is encoded.
                c->thread_count = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
                av_dict_set(&options, "x264-params", "sliced-threads=1:rc-lookahead=0:sync-lookahead=0", 0);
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
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (result < 0)
        throw RecorderError::writerFailed("the video encoder refused its settings (" + ffmpeg::errorText(result) + ")");

    videoStream = avformat_new_stream(output.get(), nullptr);
    if (!videoStream) throw std::bad_alloc();
    result = avcodec_parameters_from_context(videoStream->codecpar, c);
    if (result < 0)
        throw RecorderError::writerFailed("the video track couldn't be described (" + ffmpeg::errorText(result) + ")");
    if (settings.codec == VideoCodec::hevc) videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    videoStream->time_base = kVideoTimeBase;
    videoStream->avg_frame_rate = rate;
    ffmpeg::setRotationDegrees(videoStream, settings.rotationDegrees);

    int64_t pictureBytes = std::max(1, av_image_get_buffer_size(c->pix_fmt, c->width, c->height, 1));
    encodeCapacity =
        int(std::clamp<int64_t>(kEncodeQueueBytes / pictureBytes, 1, std::max(1, settings.encodeQueueCapacity)));
}

void MovieWriter::State::openAudio(const std::string& name) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder) throw RecorderError::writerFailed("no AAC encoder");
    auto track = std::make_unique<AudioTrack>();
    track->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = track->codec.get();
    c->sample_rate = kAudioRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, mono() ? 1 : 2);
    c->bit_rate = settings.audioBitRate;
    c->time_base = AVRational{1, kAudioRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(c, encoder, nullptr);
    if (result < 0)
        throw RecorderError::writerFailed("the audio encoder refused its settings (" + ffmpeg::errorText(result) + ")");
    track->stream = avformat_new_stream(output.get(), nullptr);
    if (!track->stream) throw std::bad_alloc();
    result = avcodec_parameters_from_context(track->stream->codecpar, c);
    if (result < 0)
        throw RecorderError::writerFailed("the audio track couldn't be described (" + ffmpeg::errorText(result) + ")");
    track->stream->time_base = AVRational{1, kAudioRate};
    if (!name.empty()) {
        av_dict_set(&track->stream->metadata, "title", name.c_str(), 0);
        av_dict_set(&track->stream->metadata, "handler_name", name.c_str(), 0);
    }
    audio.push_back(std::move(track));
}

void MovieWriter::start() {
    State& s = *state_;
    ffmpeg::quietLogs();
    try {
        AVFormatContext* raw = nullptr;
        int result = avformat_alloc_output_context2(&raw, nullptr, nullptr, s.settings.url.c_str());
        if (result < 0 || !raw)
            throw RecorderError::writerFailed("unknown movie type " + s.settings.url.extension().string());
        s.output.reset(raw);
        if (s.settings.hasVideo) s.openVideo();
        for (const std::string& name : s.settings.audioTracks) s.openAudio(name);
        if (!s.settings.hasVideo && s.audio.empty())
            throw RecorderError::writerFailed("a movie needs at least one track");

        result = avio_open(&raw->pb, s.settings.url.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) throw RecorderError::writerFailed(ffmpeg::errorText(result));
        AVDictionary* options = nullptr;
        switch (s.settings.layout) {
            case Layout::fragmented:
                av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof+write_colr", 0);
                if (!s.settings.hasVideo) {
                    auto micros = int64_t(s.settings.maxKeyFrameIntervalSeconds * 1e6);
                    av_dict_set_int(&options, "frag_duration", micros, 0);
                } else if (s.settings.fragmentSeconds > 0) {
                    av_dict_set_int(&options, "frag_duration", int64_t(s.settings.fragmentSeconds * 1e6), 0);
                }
                // A track whose packets lag (sound held up on a loaded
                // machine) must not keep the others in memory for the
                // muxer's default ten seconds: each fragment carries its own
                // tracks' times, so they need no closer interleaving.
                raw->max_interleave_delta = AV_TIME_BASE / 4;
                // Every finished fragment reaches the file at once.
                raw->flags |= AVFMT_FLAG_FLUSH_PACKETS;
                break;
            case Layout::fastStart:
                av_dict_set(&options, "movflags", "+faststart+write_colr", 0);
                break;
            case Layout::plain:
                av_dict_set(&options, "movflags", "+write_colr", 0);
                break;
        }
        result = avformat_write_header(raw, &options);
        av_dict_free(&options);
        if (result < 0)
            throw RecorderError::writerFailed("the movie header couldn't be written (" + ffmpeg::errorText(result) +
                                              ")");
        s.headerWritten = true;
    } catch (const RecorderError& error) {
        s.status = Status::failed;
        std::lock_guard lock(s.errorMutex);
        s.errorText = error.message();
        throw;
    }
    s.videoQueue = std::make_unique<SerialQueue>("kivo.encode.video");
    if (s.settings.hasVideo) {
        // Converting a large frame takes a few milliseconds; spread it so the
        // encoder is fed at 60 frames a second.
        int extra = std::clamp(int(std::thread::hardware_concurrency()) / 2 - 1, 0, 3);
        if (int64_t(s.settings.width) * s.settings.height < 640 * 480) extra = 0;
        for (int i = 0; i < extra; ++i) s.converters.push_back(std::make_unique<SerialQueue>("kivo.encode.band"));
        s.convertQueue = std::make_unique<SerialQueue>("kivo.encode.convert");
    }
    s.audioQueue = std::make_unique<SerialQueue>("kivo.encode.audio");
    s.status = Status::writing;
}

void MovieWriter::startSession(MediaTime sourceTime) {
    std::lock_guard lock(state_->appendMutex);
    state_->sessionStart = sourceTime;
}

bool MovieWriter::isReadyForMoreVideo() const {
    return state_->writing() && !state_->finishing && state_->convertQueue &&
           state_->videoPending.load() < state_->settings.videoQueueCapacity;
}

bool MovieWriter::isReadyForMoreAudio(int track) const {
    const State& s = *state_;
    if (!s.writing() || s.finishing || track < 0 || track >= int(s.audio.size())) return false;
    return s.audio[size_t(track)]->pending.load() < s.settings.audioQueueCapacity;
}

bool MovieWriter::appendVideo(VideoFrame frame) {
    State& s = *state_;
    if (!s.settings.hasVideo || !frame.isValid() || !frame.time.isValid()) return false;
    MediaTime start;
    {
        std::lock_guard lock(s.appendMutex);
        start = s.sessionStart;
        if (!start.isValid() || frame.time < start) return false;
        if (s.lastAppendedVideo.isValid() && frame.time <= s.lastAppendedVideo) return false;
    }
    if (s.settings.realTime) {
        if (!isReadyForMoreVideo()) {
            ++s.droppedVideo;
            return false;
        }
    } else {
        std::unique_lock lock(s.roomMutex);
        s.roomChanged.wait(lock, [&] { return !s.writing() || s.videoPending.load() < s.settings.videoQueueCapacity; });
        if (!s.writing() || s.finishing) return false;
    }
    {
        std::lock_guard lock(s.appendMutex);
        s.lastAppendedVideo = frame.time;
    }
    ++s.videoPending;
    s.convertQueue->post([&s, frame = std::move(frame), start, appended = State::Clock::now()] {
        if (s.writing()) s.convertVideo(frame, start, appended);
        s.release(s.videoPending);
    });
    return true;
}

bool MovieWriter::appendAudio(int track, AudioBuffer buffer) {
    State& s = *state_;
    if (track < 0 || track >= int(s.audio.size()) || !buffer.time.isValid()) return false;
    if (buffer.sampleRateHz != kAudioRate || (buffer.channels != 1 && buffer.channels != 2)) return false;
    MediaTime start;
    {
        std::lock_guard lock(s.appendMutex);
        start = s.sessionStart;
    }
    if (!start.isValid()) return false;
    State::AudioTrack& target = *s.audio[size_t(track)];
    if (s.settings.realTime) {
        if (!isReadyForMoreAudio(track)) {
            ++s.droppedAudio;
            return false;
        }
    } else {
        std::unique_lock lock(s.roomMutex);
        s.roomChanged.wait(lock, [&] { return !s.writing() || target.pending.load() < s.settings.audioQueueCapacity; });
        if (!s.writing() || s.finishing) return false;
    }
    ++target.pending;
    s.audioQueue->post([&s, &target, buffer = std::move(buffer), start] {
        if (s.writing()) s.encodeAudio(target, buffer, start);
        s.release(target.pending);
    });
    return true;
}

bool MovieWriter::State::makeBands(const VideoFrame& frame) {
    AVCodecContext* c = videoCodec.get();
    bands.clear();
    // Bands only when the size stays: scaling needs rows across band edges.
    int count = frame.width == c->width && frame.height == c->height ? int(converters.size()) + 1 : 1;
    int rowsPerBand = (c->height / count) & ~1;
    for (int i = 0; i < count; ++i) {
        Band band;
        band.top = i * rowsPerBand;
        band.rows = i == count - 1 ? c->height - band.top : rowsPerBand;
        int sourceRows = count == 1 ? frame.height : band.rows;
        const bool yuv = frame.format == VideoFrame::Format::yuv420;
        band.sws.reset(sws_getContext(frame.width, sourceRows, yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, c->width,
                                      band.rows, c->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!band.sws) return false;
        // H.264 and HEVC carry the BT.709 tag; ProRes frames come out untagged,
        // which readers take as BT.709 only from 720 lines up.
        bool bt709 = settings.codec != VideoCodec::prores4444 || c->height >= 720;
        // 4:2:0 pictures come in BT.709 limited range.
        sws_setColorspaceDetails(band.sws.get(), sws_getCoefficients(yuv ? SWS_CS_ITU709 : SWS_CS_DEFAULT), yuv ? 0 : 1,
                                 sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT), 0, 0, 1 << 16, 1 << 16);
        bands.push_back(std::move(band));
    }
    bandsFor[0] = frame.width;
    bandsFor[1] = frame.height;
    bandsFormat = frame.format;
    return true;
}

void MovieWriter::State::convertBand(Band& band, const VideoFrame& frame, AVFrame* picture) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    const uint8_t* source[3] = {bands.size() == 1 ? frame.pixels.get() : frame.row(band.top), nullptr, nullptr};
    int stride[3] = {frame.bytesPerRow, 0, 0};
    if (frame.format == VideoFrame::Format::yuv420) {
        const ptrdiff_t chromaTop = bands.size() == 1 ? 0 : band.top / 2;  // band tops are even
        for (int p = 0; p < 2; ++p) {
            source[p + 1] = frame.chroma[p] + chromaTop * frame.chromaBytesPerRow[p];
            stride[p + 1] = frame.chromaBytesPerRow[p];
        }
    }
    uint8_t* planes[4] = {};
    for (int p = 0; p < 4 && picture->data[p]; ++p) {
        bool chroma = p == 1 || p == 2;
        int top = chroma ? band.top >> format->log2_chroma_h : band.top;
        planes[p] = picture->data[p] + ptrdiff_t(top) * picture->linesize[p];
    }
    int sourceRows = bands.size() == 1 ? frame.height : band.rows;
    sws_scale(band.sws.get(), source, stride, 0, sourceRows, planes, picture->linesize);
}

bool MovieWriter::State::convert(const VideoFrame& frame, AVFrame* picture) {
    if ((bands.empty() || bandsFor[0] != frame.width || bandsFor[1] != frame.height || bandsFormat != frame.format) &&
        !makeBands(frame))
        return false;
    if (bands.size() == 1) {
        convertBand(bands[0], frame, picture);
        return true;
    }
    std::latch done(ptrdiff_t(bands.size() - 1));
    for (size_t i = 1; i < bands.size(); ++i)
        converters[i - 1]->post([this, i, &frame, picture, &done] {
            convertBand(bands[i], frame, picture);
            done.count_down();
        });
    convertBand(bands[0], frame, picture);
    done.wait();
    return true;
}

ffmpeg::Frame MovieWriter::State::takePicture() {
    ffmpeg::Frame picture;
    {
        std::lock_guard lock(pictureMutex);
        if (!sparePictures.empty()) {
            picture = std::move(sparePictures.back());
            sparePictures.pop_back();
        }
    }
    // A picture the encoder still holds a reference to gets a fresh buffer
    // (no copy: it is overwritten whole).
    if (picture && av_frame_is_writable(picture.get())) return picture;
    picture = ffmpeg::makeFrame();
    picture->format = videoCodec->pix_fmt;
    picture->width = videoCodec->width;
    picture->height = videoCodec->height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
    return picture;
}

void MovieWriter::State::givePicture(ffmpeg::Frame picture) {
    std::lock_guard lock(pictureMutex);
    if (sparePictures.size() < kSparePictures) sparePictures.push_back(std::move(picture));
}

bool MovieWriter::State::tooLate(Clock::time_point appended) {
    if (!settings.realTime || std::chrono::duration<double>(Clock::now() - appended).count() <= settings.maxLagSeconds)
        return false;
    if (++lateVideo == 1)
        Log::write("movie writer: the encoder is behind; pictures waiting longer than " +
                   Log::decimal(settings.maxLagSeconds) + " s are dropped");
    ++droppedVideo;
    return true;
}

// Stage one, on the convert queue: the full-size frame becomes a compact
// picture for the encoder. Waits while the encoder's queue is full, so the
// input queue fills behind it and real-time appends drop there, counted; a
// real-time picture that has waited too long is dropped here or before the
// encoder takes it.
void MovieWriter::State::convertVideo(const VideoFrame& frame, MediaTime start, Clock::time_point appended) {
    int64_t pts = ffmpeg::fromMediaTime(frame.time - start, kVideoTimeBase);
    if (pts < 0 || (lastConvertedPts != AV_NOPTS_VALUE && pts <= lastConvertedPts)) return;
    {
        std::unique_lock lock(roomMutex);
        roomChanged.wait(lock, [&] { return !writing() || encodePending.load() < encodeCapacity; });
        if (!writing() || tooLate(appended)) return;
        ++encodePending;
    }
    ffmpeg::Frame picture = takePicture();
    if (!picture) {
        release(encodePending);
        return fail("out of memory");
    }
    if (!convert(frame, picture.get())) {
        release(encodePending);
        return fail("the frame format couldn't be converted");
    }
    picture->pts = pts;
    lastConvertedPts = pts;
    // std::function needs a copyable task; the picture travels in a shared box.
    auto box = std::make_shared<ffmpeg::Frame>(std::move(picture));
    videoQueue->post([this, box, appended] {
        if (writing() && !tooLate(appended))
            encodeVideo(std::move(*box));
        else
            givePicture(std::move(*box));
        release(encodePending);
    });
}

// Stage two, on the video queue.
void MovieWriter::State::encodeVideo(ffmpeg::Frame picture) {
    if (settings.testEncodeDelaySeconds > 0 && !testDelayDone) {
        testDelayDone = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(settings.testEncodeDelaySeconds));
    }
    int64_t pts = picture->pts;
    // A key frame at least every interval, also when frames come slowly.
    int64_t keyInterval = int64_t(settings.maxKeyFrameIntervalSeconds * kVideoTimeBase.den);
    bool forceKey = lastKeyPts == AV_NOPTS_VALUE || pts - lastKeyPts >= keyInterval;
    picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (forceKey) lastKeyPts = pts;
    int result = avcodec_send_frame(videoCodec.get(), picture.get());
    givePicture(std::move(picture));
    if (result < 0) return fail("video encoding failed (" + ffmpeg::errorText(result) + ")");
    ++writtenVideo;
    drainVideo();
}

void MovieWriter::State::drainVideo() {
    while (true) {
        ffmpeg::Packet packet = ffmpeg::makePacket();
        int result = avcodec_receive_packet(videoCodec.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) return fail("video encoding failed (" + ffmpeg::errorText(result) + ")");
        if (packet->flags & AV_PKT_FLAG_KEY) lastKeyPts = std::max(lastKeyPts, packet->pts);
        writeVideo(std::move(packet));
    }
}

void MovieWriter::State::writeVideo(ffmpeg::Packet packet) {
    av_packet_rescale_ts(packet.get(), videoCodec->time_base, videoStream->time_base);
    packet->stream_index = videoStream->index;
    if (heldVideo) {
        heldVideo->duration = std::max<int64_t>(1, packet->dts - heldVideo->dts);
        lastFrameTicks = heldVideo->duration;
        writePacket(heldVideo.get());
    }
    heldVideo = std::move(packet);
}

void MovieWriter::State::writePacket(AVPacket* packet) {
    std::lock_guard lock(muxMutex);
    if (status.load() == Status::cancelled) return;
    int result = av_interleaved_write_frame(output.get(), packet);
    if (result < 0) fail("the movie couldn't be written (" + ffmpeg::errorText(result) + ")");
}

void MovieWriter::State::encodeAudio(AudioTrack& track, const AudioBuffer& buffer, MediaTime start) {
    int64_t at = ffmpeg::fromMediaTime(buffer.time - start, AVRational{1, kAudioRate}) - track.clockShift;
    int64_t count = buffer.frameCount();
    int64_t skip = 0;
    // Sound from before movie time 0, ahead of any other, is dropped as ever.
    const bool beforeStart = track.nextSample == 0 && at < 0;
    if (!beforeStart && (at > track.nextSample + kAudioMaxGapSamples || at < track.nextSample - kAudioMaxGapSamples)) {
        Log::write("movie writer: sound stamps jumped " + std::to_string(double(at - track.nextSample) / kAudioRate) +
                   " s; the sound goes on where it was");
        track.clockShift += at - track.nextSample;
    } else if (at > track.nextSample + kAudioSlackSamples) {
        int64_t gap = at - track.nextSample;
        track.left.insert(track.left.end(), size_t(gap), 0.0f);
        if (!mono()) track.right.insert(track.right.end(), size_t(gap), 0.0f);
        track.nextSample += gap;
    } else if (at < track.nextSample - kAudioSlackSamples) {
        skip = std::min(count, track.nextSample - at);
    }
    for (int64_t i = skip; i < count; ++i) {
        const float* sample = buffer.samples.data() + i * buffer.channels;
        if (mono()) {
            track.left.push_back(buffer.channels > 1 ? 0.5f * (sample[0] + sample[1]) : sample[0]);
        } else {
            track.left.push_back(sample[0]);
            track.right.push_back(buffer.channels > 1 ? sample[1] : sample[0]);
        }
    }
    track.nextSample += count - skip;
    int frameSize = track.codec->frame_size;
    while (track.queued() >= frameSize && writing()) sendAudio(track, frameSize);
}

void MovieWriter::State::sendAudio(AudioTrack& track, int64_t count) {
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kAudioRate;
    av_channel_layout_default(&frame->ch_layout, mono() ? 1 : 2);
    frame->nb_samples = int(count);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return fail("out of memory");
    std::memcpy(frame->data[0], track.left.data() + track.head, size_t(count) * sizeof(float));
    if (!mono()) std::memcpy(frame->data[1], track.right.data() + track.head, size_t(count) * sizeof(float));
    track.head += size_t(count);
    if (track.head >= track.left.size() / 2) {
        // At most half the vector is moved, after at least as much was sent.
        track.left.erase(track.left.begin(), track.left.begin() + ptrdiff_t(track.head));
        if (!mono()) track.right.erase(track.right.begin(), track.right.begin() + ptrdiff_t(track.head));
        track.head = 0;
    }
    frame->pts = track.encodedSamples;
    track.encodedSamples += count;
    int result = avcodec_send_frame(track.codec.get(), frame.get());
    if (result < 0) return fail("audio encoding failed (" + ffmpeg::errorText(result) + ")");
    drainAudio(track);
}

void MovieWriter::State::drainAudio(AudioTrack& track) {
    while (true) {
        ffmpeg::Packet packet = ffmpeg::makePacket();
        int result = avcodec_receive_packet(track.codec.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) return fail("audio encoding failed (" + ffmpeg::errorText(result) + ")");
        // A fragmented movie has no edit list to hide the encoder's priming
        // frame, which would shift the audio late; the decoder starts cleanly
        // enough from the next frame.
        if (settings.layout == Layout::fragmented && packet->pts + packet->duration <= 0) continue;
        av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        writePacket(packet.get());
    }
}

void MovieWriter::State::finishAudio() {
    for (auto& track : audio) {
        if (!writing()) return;
        int64_t queued = track->queued();
        int frameSize = track->codec->frame_size;
        while (queued > 0 && writing()) {
            int64_t count = std::min<int64_t>(queued, frameSize);
            sendAudio(*track, count);
            queued -= count;
        }
        // A refused end still leaves what was encoded to drain.
        if (int result = avcodec_send_frame(track->codec.get(), nullptr); result < 0 && result != AVERROR_EOF)
            Log::write("movie writer: audio encoder not flushed (" + ffmpeg::errorText(result) + ")");
        drainAudio(*track);
    }
}

void MovieWriter::State::finishVideo(MediaTime endTime, MediaTime start) {
    if (!videoCodec) return;
    if (int result = avcodec_send_frame(videoCodec.get(), nullptr); result < 0 && result != AVERROR_EOF)
        Log::write("movie writer: video encoder not flushed (" + ffmpeg::errorText(result) + ")");
    drainVideo();
    if (!heldVideo) return;
    // Without an end time the last frame lasts as long as the one before it.
    int64_t duration =
        lastFrameTicks > 0 ? lastFrameTicks : av_rescale_q(1, av_inv_q(videoCodec->framerate), videoStream->time_base);
    if (endTime.isValid() && start.isValid()) {
        int64_t end = ffmpeg::fromMediaTime(endTime - start, videoStream->time_base);
        if (end > heldVideo->pts) duration = end - heldVideo->pts;
    }
    heldVideo->duration = std::max<int64_t>(1, duration);
    writePacket(heldVideo.get());
    heldVideo.reset();
}

std::future<void> MovieWriter::finish(MediaTime endTime) {
    State& s = *state_;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    if (!s.writing() || s.finishing.exchange(true)) {
        std::string message = error().empty() ? "the writer isn't writing" : error();
        done->set_exception(std::make_exception_ptr(RecorderError::writerFailed(message)));
        return result;
    }
    MediaTime start;
    {
        std::lock_guard lock(s.appendMutex);
        start = s.sessionStart;
    }
    auto audioDone = std::make_shared<std::promise<void>>();
    s.audioQueue->post([&s, audioDone] {
        if (s.writing()) s.finishAudio();
        audioDone->set_value();
    });
    // After every frame already appended: through the converter, then the encoder.
    auto finishOnVideo = [&s, endTime, start, audioDone, done] {
        if (s.writing()) s.finishVideo(endTime, start);
        audioDone->get_future().wait();
        if (s.writing()) {
            std::lock_guard lock(s.muxMutex);
            int code = av_write_trailer(s.output.get());
            if (code < 0)
                s.fail("the movie couldn't be closed (" + ffmpeg::errorText(code) + ")");
            else if (avio_closep(&s.output->pb) < 0)
                s.fail("the movie couldn't be closed");
        }
        Status expected = Status::writing;
        if (s.status.compare_exchange_strong(expected, Status::completed)) {
            done->set_value();
        } else {
            std::string message = s.status.load() == Status::cancelled ? "cancelled" : [&] {
                std::lock_guard lock(s.errorMutex);
                return s.errorText;
            }();
            Log::write("movie writer failed: " + message);
            done->set_exception(std::make_exception_ptr(RecorderError::writerFailed(message)));
        }
    };
    if (s.convertQueue)
        s.convertQueue->post([&s, finishOnVideo] { s.videoQueue->post(finishOnVideo); });
    else
        s.videoQueue->post(finishOnVideo);
    return result;
}

void MovieWriter::cancel() {
    State& s = *state_;
    Status expected = Status::writing;
    if (!s.status.compare_exchange_strong(expected, Status::cancelled)) {
        expected = Status::unknown;
        s.status.compare_exchange_strong(expected, Status::cancelled);
    }
    s.wakeWaiters();
    // Encoding stops at the next task; take the file handle from under the muxer.
    std::lock_guard lock(s.muxMutex);
    if (s.output && s.output->pb) avio_closep(&s.output->pb);
}

MovieWriter::Status MovieWriter::status() const {
    return state_->status.load();
}

std::string MovieWriter::error() const {
    std::lock_guard lock(state_->errorMutex);
    return state_->status.load() == Status::failed ? state_->errorText : std::string();
}

int64_t MovieWriter::droppedVideoFrames() const {
    return state_->droppedVideo.load();
}
int64_t MovieWriter::droppedAudioBuffers() const {
    return state_->droppedAudio.load();
}
int64_t MovieWriter::lateVideoFrames() const {
    return state_->lateVideo.load();
}
int64_t MovieWriter::writtenVideoFrames() const {
    return state_->writtenVideo.load();
}

}  // namespace kivo
