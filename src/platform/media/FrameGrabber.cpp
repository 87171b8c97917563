#include "platform/media/FrameGrabber.h"

#include <QTransform>

#include "platform/media/MediaAsset.h"
#include "platform/media/TrackReader.h"

namespace kivo::FrameGrabber {

QImage image(const std::filesystem::path& movie, MediaTime time, QSize maxSize, MediaTime tolerance) {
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

}  // namespace kivo::FrameGrabber
