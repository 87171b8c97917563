/*
 * Prepares an upload copy by choosing a frame size for the profile and handing the source and
 * settings to MovieEncoder. transcode runs transcodeBlocking on a worker, which opens the source,
 * asks outputSize for the dimensions and then encodes. Cancellation leaves as UploadCancelled, the
 * same type the uploader throws, so a caller can handle both stages alike.
 */
#include "cloud/Transcoder.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "cloud/TusUploader.h"
#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "platform/WorkerPool.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieEncoder.h"
#include "platform/media/MovieSource.h"

namespace kivo::Transcoder {

QSizeF outputSize(QSizeF source, UploadProfile profile) {
    const double w = source.width(), h = source.height();
    // Written as a negated comparison so that NaN is caught too, before the divisions below.
    if (!(w > 0) || !(h > 0)) return source;
    const auto box = UploadProfiles::box(profile);
    // Comparing shorter with shorter and longer with longer side treats portrait and landscape
    // alike; the 1.0 prevents enlarging. At scale 0.5, a 1000 by 502 source gives 500 by 250,
    // because 251 is rounded down to even.
    const double scale = std::min({box.shortSide / std::min(w, h), box.longSide / std::max(w, h), 1.0});
    auto side = [scale](double v) { return std::max(2.0, 2.0 * std::floor((v * scale) * 0.5)); };
    return {side(w), side(h)};
}

void transcodeBlocking(const std::filesystem::path& source, const std::filesystem::path& destination,
                       UploadProfile profile, const Progress& progress, std::stop_token stop) {
    if (!MediaAsset::open(source).firstTrack(MediaTrack::Kind::video))
        throw RecorderError::writerFailed("the recording has no video");
    MovieSource movie(source);
    const MediaTrack& video = movie.video();
    // The size is the track's own, without its rotation, which is passed on separately below.
    const QSizeF size = outputSize(QSizeF(video.width, video.height), profile);

    MovieEncoder::Job job;
    MovieWriter::Settings& settings = job.settings;
    settings.url = destination;
    settings.layout = MovieWriter::Layout::fastStart;
    settings.codec = MovieWriter::VideoCodec::h264;
    settings.width = int(size.width());
    settings.height = int(size.height());
    settings.averageBitRate = UploadProfiles::box(profile).bitRate;
    settings.maxKeyFrameIntervalSeconds = 2;
    settings.allowFrameReordering = true;
    settings.rotationDegrees = video.rotationDegrees;
    settings.audioTracks = {""};
    settings.audioBitRate = 128'000;
    job.duration = movie.duration();
    job.progress = progress;
    job.stop = std::move(stop);
    job.failure = "transcode failed";
    try {
        MovieEncoder::encode(movie, std::move(job));
    } catch (const EncodeCancelled&) {
        throw UploadCancelled();
    }
}

// Arguments are taken by value because the coroutine can outlive the caller's variables; the
// closure copies them again for the worker thread.
QCoro::Task<void> transcode(std::filesystem::path source, std::filesystem::path destination, UploadProfile profile,
                            Progress progress, std::stop_token stop) {
    // (A named task: GCC 12 mishandles lambda temporaries inside co_await.)
    auto work = onWorker(WorkerPool::jobs(), [=] { transcodeBlocking(source, destination, profile, progress, stop); });
    co_await std::move(work);
}

}  // namespace kivo::Transcoder
