#pragma once

#include <QImage>
#include <QSize>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

#include "model/RecordingTiming.h"
#include "platform/MediaTime.h"

namespace kivo {

class MovieWriter;

// Writes the processed camera frames of a screen-and-camera take to a movie of
// their own (camera.mov) on the screen movie's clock: a frame taken at host
// time x lands at timing.fileTime(x), so frames before the first screen frame
// and inside pauses are left out and time 0 is the screen movie's time 0.
//
// Threads: append() on "kivo.camera", setTiming() on the capture queue,
// finish() and cancel() on the main thread; lock_ serialises them.
class CameraTrackWriter {
public:
    // Deletes any file at url (a failure is ignored).
    CameraTrackWriter(std::filesystem::path url, bool alpha);
    ~CameraTrackWriter();
    CameraTrackWriter(const CameraTrackWriter&) = delete;
    CameraTrackWriter& operator=(const CameraTrackWriter&) = delete;

    const std::filesystem::path& url() const { return url_; }
    bool alpha() const { return alpha_; }

    void setTiming(RecordingTiming timing);

    // A processed picture (ARGB32 premultiplied) taken at hostSeconds. Frames
    // that can't be placed or that find the encoder busy are dropped.
    void append(const QImage& picture, double hostSeconds);

    // Ends the movie off the main thread; the file when a usable movie was
    // written, nothing otherwise (a take without frames leaves no file).
    QCoro::Task<std::optional<std::filesystem::path>> finish();

    // Stops writing and deletes the file.
    void cancel();

    int frames() const;

    // The track's size for a first frame of `size`: the longer side at most
    // 1920, both sides even; empty when not positive.
    static QSize trackSize(QSize size);

private:
    void makeWriter(QSize size);

    const std::filesystem::path url_;
    const bool alpha_;

    mutable std::mutex lock_;  // guards every member below
    RecordingTiming timing_;
    std::unique_ptr<MovieWriter> writer_;
    QSize size_;
    MediaTime lastTime_ = MediaTime::invalid();
    bool finished_ = false;
    int frames_ = 0;
};

}  // namespace kivo
