/*
 * Turns processed camera pictures into a movie on the recording's own clock. append() maps a
 * picture's host time to file time, creates the encoder for the first picture that has one, scales
 * the picture into a new buffer of the track's fixed size and hands it over. A take ends through
 * finish(), which moves the encoder out of the object and flushes it on a worker, or through
 * cancel(), which deletes the file. Both set finished_ under lock_, and from then on append()
 * returns at once.
 */
#include "capture/CameraTrackWriter.h"

#include <QPainter>

#include <cmath>

#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/ScopedLog.h"
#include "platform/VideoFrame.h"
#include "platform/WorkerPool.h"
#include "platform/media/MovieWriter.h"

namespace kivo {

namespace {
constexpr LogScope trackLog("camera track");
}  // namespace

namespace {
constexpr int32_t kTimescale = 600;
constexpr int64_t kBitRate = 8'000'000;

void removeFile(const std::filesystem::path& url) {
    std::error_code ignored;
    std::filesystem::remove(url, ignored);
}
}  // namespace

CameraTrackWriter::CameraTrackWriter(std::filesystem::path url, bool alpha) : url_(std::move(url)), alpha_(alpha) {
    removeFile(url_);
}

CameraTrackWriter::~CameraTrackWriter() {
    std::lock_guard guard(lock_);
    // Reached with an open encoder when neither finish() nor cancel() ran before destruction.
    if (writer_ && !finished_) writer_->cancel();
}

void CameraTrackWriter::setTiming(RecordingTiming timing) {
    std::lock_guard guard(lock_);
    timing_ = std::move(timing);
}

int CameraTrackWriter::frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

QSize CameraTrackWriter::trackSize(QSize size) {
    if (size.width() <= 0 || size.height() <= 0) return {};
    // The factor is capped at 1, so small pictures are not enlarged. 2560x1440 gives 0.75 and
    // 1920x1080; 1281x721 keeps factor 1 and rounds to 1282x722. Halving, rounding and doubling is
    // what makes both sides even.
    const double f = std::min(1920.0 / std::max(size.width(), size.height()), 1.0);
    const int w = 2 * int(std::lround(size.width() * f / 2));
    const int h = 2 * int(std::lround(size.height() * f / 2));
    if (w <= 0 || h <= 0) return {};
    return {w, h};
}

// Call with lock_ held. On failure writer_ stays null, which is how append() knows to try again.
void CameraTrackWriter::makeWriter(QSize frameSize) {
    QSize size = trackSize(frameSize);
    if (size.isEmpty()) return;
    MovieWriter::Settings s;
    s.url = url_;
    s.layout = MovieWriter::Layout::fragmented;
    s.codec = alpha_ ? MovieWriter::VideoCodec::prores4444 : MovieWriter::VideoCodec::h264;
    s.width = size.width();
    s.height = size.height();
    s.frameRateHint = 30;
    s.averageBitRate = kBitRate;
    s.realTime = true;
    // As the screen's work movie: a kill loses only what the encoder holds.
    s.fragmentSeconds = 0.5;
    s.fragmentEachPicture = true;
    auto writer = std::make_unique<MovieWriter>(s);
    try {
        writer->start();
        writer->startSession(MediaTime::zero());
    } catch (const std::exception& e) {
        // The next frame in file time tries again with a new writer.
        std::string reason = e.what();
        trackLog.error("couldn't start: " + (reason.empty() ? std::string("?") : reason));
        writer->cancel();
        return;
    }
    // Stored only after both start calls succeeded, so a non-null writer_ has an open session.
    // size_ is fixed from here on, and later pictures of another size are scaled to it.
    writer_ = std::move(writer);
    size_ = size;
    trackLog.info(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                  (alpha_ ? " with transparency" : ""));
}

void CameraTrackWriter::append(const QImage& picture, double hostSeconds) {
    std::lock_guard guard(lock_);
    if (finished_ || picture.isNull()) return;
    std::optional<double> t = timing_.fileTime(hostSeconds);
    if (!t) return;
    // File time in ticks of 1/600 s: 0.5 s becomes tick 300.
    const MediaTime time(std::llround(*t * kTimescale), kTimescale);
    // Times must strictly increase. Two pictures that round to the same tick count as one, and the
    // later is dropped.
    if (lastTime_.isValid() && !(lastTime_ < time)) return;
    if (!writer_) makeWriter(picture.size());
    if (!writer_) return;
    if (writer_->status() != MovieWriter::Status::writing || !writer_->isReadyForMoreVideo()) return;

    VideoFrame frame = VideoFrame::allocate(size_.width(), size_.height());
    QImage target(frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow,
                  QImage::Format_ARGB32_Premultiplied);
    // Without transparency the picture lies on black: a removed background
    // becomes black rather than undefined colour.
    target.fill(alpha_ ? Qt::transparent : Qt::black);
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The smaller ratio keeps the picture's proportions. It is drawn from the top-left corner,
        // so a differently shaped picture leaves the fill visible on the right or at the bottom.
        const double s = std::min(double(frame.width) / picture.width(), double(frame.height) / picture.height());
        painter.drawImage(QRectF(0, 0, picture.width() * s, picture.height() * s), picture);
    }
    frame.time = time;
    // lastTime_ moves only for an accepted frame, so a refused one does not block a later frame.
    if (writer_->appendVideo(std::move(frame))) {
        lastTime_ = time;
        ++frames_;
    }
}

QCoro::Task<std::optional<std::filesystem::path>> CameraTrackWriter::finish() {
    std::shared_ptr<MovieWriter> writer;
    int frames = 0;
    {
        std::lock_guard guard(lock_);
        finished_ = true;
        // Moving the encoder out under the lock means the slow flush below runs without holding
        // lock_, and neither append() nor the destructor can touch it any more. It is shared
        // because the worker's lambda and this coroutine both use it.
        writer = std::shared_ptr<MovieWriter>(std::move(writer_));
        frames = frames_;
    }
    if (!writer || frames == 0) {
        if (writer) writer->cancel();
        removeFile(url_);
        co_return std::nullopt;
    }
    // The encoder's flush waits on disk: off the main thread. (The task is a
    // named local: GCC 12 mishandles lambda temporaries inside co_await.)
    auto flushed = onWorker([writer]() -> std::string {
        try {
            writer->finish().get();
            return {};
        } catch (const std::exception& e) {
            return std::string(e.what()).empty() ? std::string("?") : std::string(e.what());
        }
    });
    std::string failure = co_await std::move(flushed);
    if (failure.empty() && writer->status() == MovieWriter::Status::completed) {
        trackLog.info("saved " + std::to_string(frames) + " frames");
        co_return url_;
    }
    // An encoder that ended without throwing but is not completed also counts as failed; its own
    // error text is used when there is one.
    if (failure.empty()) failure = writer->error().empty() ? "?" : writer->error();
    trackLog.error("writer failed: " + failure);
    co_return std::nullopt;
}

void CameraTrackWriter::cancel() {
    {
        std::lock_guard guard(lock_);
        finished_ = true;
        if (writer_) writer_->cancel();
    }
    removeFile(url_);
}

}  // namespace kivo
