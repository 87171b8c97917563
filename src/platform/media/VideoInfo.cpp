/*
 * Reads a movie's basic facts and makes its thumbnail, each as a blocking function with a
 * coroutine that runs it on a worker. Reading lets errors from opening the movie reach the caller,
 * while the thumbnail path logs failures and returns nothing.
 */
#include "platform/media/VideoInfo.h"

#include <QBuffer>
#include <cmath>
#include <exception>
#include <system_error>

#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/ScopedLog.h"
#include "platform/WorkerPool.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

namespace {
constexpr LogScope thumbnailLog("thumbnail");
}  // namespace

VideoInfo VideoInfo::read(const std::filesystem::path& movie) {
    MediaAsset asset = MediaAsset::open(movie);
    VideoInfo info;
    info.duration = asset.duration().seconds();
    if (auto video = asset.firstTrack(MediaTrack::Kind::video)) {
        info.width = video->displayWidth();
        info.height = video->displayHeight();
    }
    std::error_code error;
    // The error code form doesn't throw, so an unknown size costs only this field and the other
    // facts are still returned.
    auto size = std::filesystem::file_size(movie, error);
    info.bytes = error ? 0 : int64_t(size);
    return info;
}

QCoro::Task<VideoInfo> VideoInfo::load(std::filesystem::path movie) {
    // The path is captured by value, so the work on the other thread has its own copy.
    auto reading = onWorker([movie] { return read(movie); });
    co_return co_await std::move(reading);
}

std::optional<QByteArray> VideoInfo::makeThumbnailJPEG(const std::filesystem::path& movie) {
    try {
        double seconds = 0;
        try {
            double duration = MediaAsset::open(movie).duration().seconds();
            // NaN is tested first because std::min would pass it on to the rounding below. A 1.2 s
            // movie gives 0.6 s, which becomes 360/600; a 10 s one gives 600/600.
            seconds = std::isnan(duration) ? 1.0 : std::min(duration * 0.5, 1.0);
        } catch (const MediaError& e) {
            // The first frame then stands in for the one at one second.
            thumbnailLog.warning(std::string("the duration is unreadable: ") + e.what());
            seconds = 0;
        }
        QImage image = FrameGrabber::image(movie, MediaTime{std::llround(seconds * 600), 600}, QSize(1280, 1280));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // JPEG has no alpha channel, so the picture is made opaque before it is saved.
        if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 82)) return std::nullopt;
        return bytes;
    } catch (const std::exception& error) {
        thumbnailLog.warning(std::string("not made: ") + error.what());
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> VideoInfo::thumbnailJPEG(std::filesystem::path movie) {
    auto work = onWorker([movie] { return makeThumbnailJPEG(movie); });
    co_return co_await std::move(work);
}

}  // namespace kivo
