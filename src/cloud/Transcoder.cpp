#include "cloud/Transcoder.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "cloud/TusUploader.h"
#include "platform/media/AudioMixdown.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/RecorderError.h"
#include "platform/media/TrackReader.h"

namespace kivo::Transcoder {

QSizeF outputSize(QSizeF source, UploadProfile profile) {
    const double w = source.width(), h = source.height();
    if (!(w > 0) || !(h > 0)) return source;
    const auto box = UploadProfiles::box(profile);
    const double scale = std::min({box.shortSide / std::min(w, h), box.longSide / std::max(w, h), 1.0});
    auto side = [scale](double v) { return std::max(2.0, 2.0 * std::floor((v * scale) * 0.5)); };
    return {side(w), side(h)};
}

namespace {
void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}
}  // namespace

void transcodeBlocking(const std::filesystem::path& source, const std::filesystem::path& destination,
                       UploadProfile profile, const Progress& progress, std::stop_token stop) {
    const MediaAsset asset = MediaAsset::open(source);
    const auto video = asset.firstTrack(MediaTrack::Kind::video);
    if (!video) throw RecorderError::writerFailed("the recording has no video");
    const std::vector<MediaTrack> audio = asset.tracks(MediaTrack::Kind::audio);
    const MediaTime duration = asset.duration();
    const double seconds = duration.isValid() ? duration.seconds() : 0;
    const QSizeF size = outputSize(QSizeF(video->width, video->height), profile);

    removeQuietly(destination);
    MovieWriter::Settings settings;
    settings.url = destination;
    settings.layout = MovieWriter::Layout::fastStart;
    settings.codec = MovieWriter::VideoCodec::h264;
    settings.width = int(size.width());
    settings.height = int(size.height());
    settings.averageBitRate = UploadProfiles::box(profile).bitRate;
    settings.maxKeyFrameIntervalSeconds = 2;
    settings.allowFrameReordering = true;
    settings.rotationDegrees = video->rotationDegrees;
    if (!audio.empty()) settings.audioTracks = {""};
    settings.audioBitRate = 128'000;
    settings.realTime = false;
    MovieWriter writer(settings);
    try {
        writer.start();
    } catch (...) {
        removeQuietly(destination);
        throw;
    }
    writer.startSession(MediaTime::zero());

    // Video and audio are pulled in parallel; appends wait for room, so each
    // pump holds about one sample at a time.
    std::exception_ptr audioError;
    std::optional<std::jthread> audioPump;
    if (!audio.empty()) {
        audioPump.emplace([&] {
            try {
                AudioMixdown::mixTracks(source, audio, duration, [&](AudioBuffer buffer) {
                    return !stop.stop_requested() && writer.appendAudio(0, std::move(buffer));
                });
            } catch (...) {
                audioError = std::current_exception();
            }
        });
    }
    std::exception_ptr videoError;
    try {
        TrackReader reader(source, video->trackID, TimeRange(MediaTime::zero(), duration));
        while (!stop.stop_requested()) {
            auto frame = reader.nextVideoFrame();
            if (!frame) break;
            const double t = frame->time.seconds();
            // A failed writer refuses the append: the pump ends and the finish decides.
            if (!writer.appendVideo(std::move(*frame))) break;
            if (seconds > 0 && progress) progress(std::min(t / seconds, 0.99));
        }
    } catch (...) {
        videoError = std::current_exception();
    }
    audioPump.reset();

    if (stop.stop_requested()) {
        writer.cancel();
        removeQuietly(destination);
        throw UploadCancelled();
    }
    auto fail = [&](const std::string& fallback) {
        const std::string message = writer.error();
        writer.cancel();
        removeQuietly(destination);
        throw RecorderError::writerFailed(message.empty() ? fallback : message);
    };
    if (videoError || audioError) {
        try {
            std::rethrow_exception(videoError ? videoError : audioError);
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    try {
        writer.finish(duration).get();
    } catch (...) {
        removeQuietly(destination);
        throw;
    }
    if (writer.status() != MovieWriter::Status::completed) fail("transcode failed");
    if (progress) progress(1.0);
}

QCoro::Task<void> transcode(std::filesystem::path source, std::filesystem::path destination, UploadProfile profile,
                            Progress progress, std::stop_token stop) {
    QFuture<std::exception_ptr> work = QtConcurrent::run([=]() -> std::exception_ptr {
        try {
            transcodeBlocking(source, destination, profile, progress, stop);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    std::exception_ptr error = co_await work;
    if (error) std::rethrow_exception(error);
}

}  // namespace kivo::Transcoder
