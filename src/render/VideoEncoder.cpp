#include "render/VideoEncoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "platform/Uuid.h"
#include "platform/media/CompositionReader.h"
#include "platform/media/MovieEndedEarly.h"
#include "render/EditorComposition.h"

namespace kivo::VideoEncoder {

namespace {

constexpr int kAudioChunk = 4800;  // 0.1 s

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecorderError& e) {
        return e.kind() == RecorderError::Kind::writerFailed ? e.message() : e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the render stopped";
    }
}

}  // namespace

std::filesystem::path workFile(const std::filesystem::path& url) {
    return url.parent_path() / ("." + url.stem().string() + "-" + Uuid::make() + url.extension().string());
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

void encodeBlocking(const EditorComposition& edit, QSizeF size, int64_t bitRate, Codec codec,
                    const std::filesystem::path& url, const Progress& progress, std::stop_token stop) {
    const double duration = edit.composition.duration().seconds();
    QSize pixels = outputSize(size);

    // The compositor draws straight at the output size.
    VideoComposition video = edit.videoComposition;
    video.renderWidth = pixels.width();
    video.renderHeight = pixels.height();
    const MediaTime frameDuration = video.frameDuration;
    CompositionReader reader(edit.composition, std::move(video), edit.audioMix);
    const bool hasAudio = reader.hasAudio();

    std::filesystem::path work = workFile(url);
    MovieWriter::Settings settings;
    settings.url = work;
    settings.layout = MovieWriter::Layout::fastStart;
    settings.codec = codec;
    settings.width = pixels.width();
    settings.height = pixels.height();
    settings.frameRateHint = frameDuration.isValid() && frameDuration.value > 0 ? 1.0 / frameDuration.seconds() : 60;
    settings.averageBitRate = bitRate;
    settings.maxKeyFrameIntervalSeconds = 2;
    settings.allowFrameReordering = true;
    settings.x264Preset = "veryfast";
    if (hasAudio) settings.audioTracks = {"audio"};
    settings.audioBitRate = 160'000;
    settings.realTime = false;

    MovieWriter writer(settings);
    try {
        writer.start();
    } catch (...) {
        removeQuietly(work);
        throw;
    }
    writer.startSession(MediaTime::zero());

    // Stops both pumps within a frame: pulls return nothing from now on.
    std::stop_callback onStop(stop, [&reader] { reader.cancel(); });

    std::mutex errorMutex;  // guards readError
    std::exception_ptr readError;
    auto fail = [&](std::exception_ptr error) {
        std::lock_guard lock(errorMutex);
        if (!readError) readError = error;
        reader.cancel();
    };

    std::thread audioPump;
    if (hasAudio) {
        audioPump = std::thread([&] {
            try {
                while (auto buffer = reader.nextAudio(kAudioChunk)) {
                    if (!writer.appendAudio(0, std::move(*buffer))) {
                        fail(std::make_exception_ptr(RecorderError::writerFailed(
                            writer.error().empty() ? "the render stopped" : writer.error())));
                        break;
                    }
                }
            } catch (...) {
                fail(std::current_exception());
            }
        });
    }
    try {
        while (auto frame = reader.nextVideoFrame()) {
            MediaTime t = frame->time;
            if (!writer.appendVideo(std::move(*frame))) {
                fail(std::make_exception_ptr(
                    RecorderError::writerFailed(writer.error().empty() ? "the render stopped" : writer.error())));
                break;
            }
            if (progress && duration > 0) progress(std::min(t.seconds() / duration, 0.99));
        }
    } catch (...) {
        fail(std::current_exception());
    }
    if (audioPump.joinable()) audioPump.join();

    if (stop.stop_requested() || readError) {
        writer.cancel();
        removeQuietly(work);
        if (stop.stop_requested()) throw Cancelled();
        // A source cut short is the movie's fault, not the writer's: it keeps
        // its own sentence, naming the movie and where it stopped.
        try {
            std::rethrow_exception(readError);
        } catch (const MovieEndedEarly&) {
            throw;
        } catch (...) {
        }
        throw RecorderError::writerFailed(describe(readError));
    }
    try {
        writer.finish(edit.composition.duration()).get();
    } catch (const RecorderError&) {
        removeQuietly(work);
        throw;
    } catch (const std::exception& e) {
        removeQuietly(work);
        throw RecorderError::writerFailed(e.what());
    }
    if (stop.stop_requested()) {
        removeQuietly(work);
        throw Cancelled();
    }
    std::error_code error;
    std::filesystem::rename(work, url, error);
    if (error) {
        removeQuietly(work);
        throw RecorderError::writerFailed("the finished file couldn't be put in place (" + error.message() + ")");
    }
    if (progress) progress(1.0);
}

QCoro::Task<> encode(EditorComposition edit, QSizeF size, int64_t bitRate, Codec codec, std::filesystem::path url,
                     Progress progress, std::stop_token stop) {
    auto rendering =
        onWorker([edit = std::move(edit), size, bitRate, codec, url = std::move(url), progress = std::move(progress),
                  stop = std::move(stop)] { encodeBlocking(edit, size, bitRate, codec, url, progress, stop); });
    co_await std::move(rendering);
}

}  // namespace kivo::VideoEncoder
