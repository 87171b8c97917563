#include "render/VideoEncoder.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/OnWorker.h"
#include "platform/ThisProcess.h"
#include "platform/media/CompositionReader.h"
#include "platform/media/MovieEncoder.h"
#include "render/EditorComposition.h"
#include "render/EditorCompositor.h"

namespace kivo::VideoEncoder {

namespace {

constexpr int kAudioChunk = 4800;  // 0.1 s

}  // namespace

std::filesystem::path workFile(const std::filesystem::path& url) {
    return MovieEncoder::workFile(url);
}

int decoderThreads(const Composition& composition, int cores) {
    bool faster = false;
    for (const CompositionTrack* track : composition.tracks(MediaTrack::Kind::video))
        for (const CompositionEdit& edit : track->edits())
            faster = faster || edit.sourceRange.duration > edit.target.duration;
    return faster ? std::clamp(cores / 4, 2, 4) : std::clamp(cores / 8, 1, 4);
}

QSize outputSize(QSizeF size) {
    auto side = [](double v) {
        double whole = std::isfinite(v) ? std::floor(std::clamp(v, 0.0, 65536.0)) : 0.0;
        int even = int(whole) & ~1;
        return std::max(even, 2);
    };
    return QSize(side(size.width()), side(size.height()));
}

int64_t bitrate(QSizeF size, int fps, Codec codec) {
    double raw = double(fps) * size.width() * size.height() * 0.07;
    if (codec == Codec::hevc) raw *= 0.65;
    if (!std::isfinite(raw) || raw < 1'500'000) return 1'500'000;
    return std::min<int64_t>(int64_t(raw), INT64_MAX / 2);
}

namespace {

// An edit's pictures and sound, drawn at the output size.
// The encoder takes frames at its own pace: frames composed just before
// they are due are mostly drawn into their decoded pictures, saving a copy.
// It also keeps every core busy: a decoder with a thread per core beside it
// only adds switches and waits, where a few threads keep well ahead of it.
CompositionReader::Options forTheEncoder(const Composition& composition) {
    CompositionReader::Options options;
    options.composeLate = true;
    options.decoderThreads = decoderThreads(composition, ThisProcess::allowedCores());
    return options;
}

class CompositionSource : public MovieEncoder::Source {
public:
    CompositionSource(const EditorComposition& edit, VideoComposition video)
        : reader_(edit.composition, std::move(video), edit.audioMix, forTheEncoder(edit.composition)) {}
    bool hasAudio() const override { return reader_.hasAudio(); }
    std::optional<VideoFrame> nextVideoFrame() override { return reader_.nextVideoFrame(); }
    void pumpAudio(const std::function<bool(AudioBuffer)>& append) override {
        while (auto buffer = reader_.nextAudio(kAudioChunk))
            if (!append(std::move(*buffer))) break;
    }
    void cancel() override { reader_.cancel(); }

private:
    CompositionReader reader_;
};

}  // namespace

void encodeBlocking(const EditorComposition& edit, QSizeF size, int64_t bitRate, Codec codec,
                    const std::filesystem::path& url, const Progress& progress, std::stop_token stop) {
    QSize pixels = outputSize(size);

    // The compositor draws straight at the output size.
    VideoComposition video = edit.videoComposition;
    video.renderWidth = pixels.width();
    video.renderHeight = pixels.height();
    // The edit's pictures reach the writer in its own 4:2:0, converted on the
    // compositor's threads; the writer then only copies them.
    if (std::dynamic_pointer_cast<EditorCompositor>(video.compositor))
        video.compositor = std::make_shared<EditorCompositor>(EditorCompositor::Output::yuv420);
    const MediaTime frameDuration = video.frameDuration;
    CompositionSource source(edit, std::move(video));

    MovieEncoder::Job job;
    MovieWriter::Settings& settings = job.settings;
    settings.url = url;
    settings.layout = MovieWriter::Layout::fastStart;
    settings.codec = codec;
    settings.width = pixels.width();
    settings.height = pixels.height();
    settings.frameRateHint = frameDuration.isValid() && frameDuration.value > 0 ? 1.0 / frameDuration.seconds() : 60;
    settings.averageBitRate = bitRate;
    settings.maxKeyFrameIntervalSeconds = 2;
    settings.allowFrameReordering = true;
    settings.x264Preset = "veryfast";
    // The decoder and compositor feeding the encoder come first.
    settings.encoderYields = true;
    // The writer takes the compositor's frames without a copy and holds
    // them until the encoder has read them: short queues keep the frames in
    // flight within what the compositor's pool recycles (more would be
    // freed and faulted in afresh), and the compositor works ahead anyway.
    settings.videoQueueCapacity = 2;
    settings.encodeQueueCapacity = 2;
    settings.audioTracks = {"audio"};
    settings.audioBitRate = 160'000;
    job.duration = edit.composition.duration();
    job.progress = progress;
    job.stop = std::move(stop);
    MovieEncoder::encode(source, std::move(job));
}

QCoro::Task<> encode(EditorComposition edit, QSizeF size, int64_t bitRate, Codec codec, std::filesystem::path url,
                     Progress progress, std::stop_token stop) {
    auto rendering = onWorker(WorkerPool::jobs(), [edit = std::move(edit), size, bitRate, codec, url = std::move(url),
                                                   progress = std::move(progress), stop = std::move(stop)] {
        encodeBlocking(edit, size, bitRate, codec, url, progress, stop);
    });
    co_await std::move(rendering);
}

}  // namespace kivo::VideoEncoder
