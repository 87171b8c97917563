#pragma once

#include <QRectF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "library/TakeFiles.h"
#include "take/PlanChoice.h"

namespace kivo {

class CameraBubble;
class CameraTrackWriter;
class EventRecorder;
class LibraryStore;
class ScreenRecorder;
struct CapturePlan;

// The engine objects of one take (screen recorder, input-event log, camera
// track) behind plain values, so that the take sequence never sees the
// capture layer's types. One per take; main thread.
class TakeEngine {
public:
    // What the take records besides the picture.
    struct Settings {
        bool systemAudio = false;
        bool microphone = false;
        std::optional<std::string> microphoneID;  // none: the default input
        double maxLongSide = 1920;
        // Screen-and-camera takes: the bubble whose processed frames go to
        // camera.mov (nothing: no camera track).
        CameraBubble* cameraBubble = nullptr;
        bool cameraAlpha = false;  // camera background removed
    };
    // The rectangles of the capture plan.
    struct Area {
        std::optional<QRectF> sourceRect;  // display-local crop; none: all
        QRectF globalRect;                 // the captured region, global top-left
        QRectF displayFrame;
    };

    TakeEngine();
    ~TakeEngine();
    TakeEngine(const TakeEngine&) = delete;
    TakeEngine& operator=(const TakeEngine&) = delete;

    // Called on the main thread, once, when the capture ends by itself (the
    // recorded window closed, the sound server went away, the writer failed),
    // with the reason as a sentence for the user.
    std::function<void(const std::string& reason)> onUnexpectedStop;
    // Reads the finished movie's facts (tests make it fail).
    std::function<QCoro::Task<TakeFiles::MovieFacts>(std::filesystem::path)> probe = TakeFiles::load;

    // Reads the screen's content off the main thread and makes the capture
    // plan. Throws CaptureError or RecorderError (what() is the sentence).
    QCoro::Task<Area> plan(PlanChoice choice);
    // A new file name in the library, the recorder on it, the project folder
    // and the event log in it; timing reports are saved as they come.
    QCoro::Task<void> open(LibraryStore& library, Settings settings);
    // Starts the capture with the plan's filter. Throws.
    QCoro::Task<void> start();
    // Starts the input-event log with the captured rectangle.
    void beginEvents();

    const std::filesystem::path& url() const { return url_; }
    std::filesystem::path workURL() const;
    const std::filesystem::path& folder() const { return folder_; }
    const Area& area() const { return area_; }

    void pause();
    void resume();
    // The window follower's news: the new crop and its global rectangle.
    void moveCrop(QRectF local, QRectF global);
    // Rebuilds the stream's filter from the screen's content now; a failure
    // leaves the running filter as it is.
    QCoro::Task<void> refreshFilter(PlanChoice choice);

    // The normal stop: the final movie and its events.json. Whatever the
    // recorder's stop() gives, the event log is stopped and the camera track
    // finished; after a failed stop a movie kept as .mov still gets its event
    // log and a work movie left behind keeps its partial files for recovery.
    // Returns the movie; throws the stop's error.
    QCoro::Task<std::filesystem::path> finish();
    // Throws the take away: the movie, its work movie, a movie kept as .mov
    // and the project folder are deleted whatever the recorder's stop() gave.
    QCoro::Task<void> discard();
    // After a failed start: the writers cancelled, the work movie and the
    // new project folder deleted, the camera track detached. The recorder
    // ends off the main thread.
    QCoro::Task<void> abandon();

    // True when the microphone (empty: the default input) can be opened.
    static QCoro::Task<bool> canOpenMicrophone(std::string deviceID);
    // Why the computer's sound can't be recorded (no sound server, no
    // output device), or nothing when it can.
    static QCoro::Task<std::optional<std::string>> systemAudioFailure();

private:
    void stopEvents();
    void detachCamera();

    std::unique_ptr<CapturePlan> plan_;
    Area area_;
    Settings settings_;
    std::filesystem::path url_;
    std::filesystem::path folder_;
    std::vector<std::string> audioTracks_;
    std::unique_ptr<ScreenRecorder> recorder_;
    std::unique_ptr<EventRecorder> events_;
    std::shared_ptr<CameraTrackWriter> cameraTrack_;  // shared with the camera queue
    bool eventsRunning_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kivo
