#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "capture/CameraBubbleView.h"
#include "capture/CameraProcessor.h"
#include "model/CameraLook.h"
#include "platform/CameraSource.h"
#include "platform/CaptureError.h"
#include "platform/SerialQueue.h"

namespace kivo {

// The floating camera window of a take. It owns the camera session (a
// CameraSource) and the camera processor; processed pictures come from the
// processor's "kivo.camera" queue and are shown on the main thread. In the
// screen-and-camera mode the bubble floats above ordinary windows and is left
// out of the screen capture; in the camera-only mode it is an ordinary window
// and what is recorded. Main thread only, except where said.
class CameraBubble {
public:
    // Makes the source for a camera ID ("" for the first camera); throws
    // CaptureError when there is no such camera. Called on the session queue.
    using SourceOpener = std::function<std::unique_ptr<CameraSource>(const std::string& deviceID)>;

    explicit CameraBubble(SourceOpener openSource = &CameraSource::open,
                          CameraProcessor::SegmenterFactory makeSegmenter = &PersonSegmenter::make);
    ~CameraBubble();
    CameraBubble(const CameraBubble&) = delete;
    CameraBubble& operator=(const CameraBubble&) = delete;

    // Picks the camera again when none is picked yet or the camera or the
    // resolution changed (deviceID nothing, or one no longer present: the
    // first camera), starts it when it is not running, applies the look and
    // brings the window on screen. False, with a log line and nothing changed
    // on screen, when the camera cannot be opened (none present, busy, or no
    // access to /dev/video*). A hide() or a newer show() issued while the
    // camera opens wins: this one then leaves the screen alone.
    QCoro::Task<bool> show(CameraLook look, std::optional<std::string> deviceID);
    // Hides the window and stops the capture; the camera stays configured and
    // the window keeps its place for the next show.
    void hide();
    // The look to the processor and, once the window exists, to its size,
    // place, shape and level.
    void apply(const CameraLook& look);

    // The window's frame in global coordinates (X root, top-left origin: the
    // pointer's space), while the window exists and is visible.
    std::optional<QRect> frameTopLeft() const;
    // The X window, once the window exists.
    std::optional<uint32_t> windowID() const;
    bool isVisible() const;

    const CameraLook& look() const { return look_; }
    double cameraAspect() const { return cameraAspect_; }
    CameraProcessor& processor() { return processor_; }
    // Nothing before the first successful show, nor without a view factory.
    CameraBubbleView* window() const { return window_.get(); }
    // Makes the window at the first show; without one the bubble runs its
    // camera and processor but shows nothing.
    void setViewFactory(CameraBubbleView::Factory factory) { makeView_ = std::move(factory); }

    // --- The rules, as pure functions (Qt's global space: y downward) -------

    // The first frame: 200 x 200, 40 points in from the lower-left corner of
    // the visible frame (1440 x 900 at the origin without a screen).
    static QRect firstFrame(const std::optional<QRect>& visibleFrame);

    struct Placement {
        QRect frame;
        std::optional<QPoint> keptBottomLeft;  // where to return after camera-only
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // The frame after a look change to `size`: entering the camera-only mode
    // keeps the lower-left corner and centres on the visible frame (on the
    // current frame without a screen); leaving it returns the lower-left
    // corner to the kept place; otherwise the top-left corner stays.
    static Placement nextFrame(const QRect& current, QSize size, bool wasCamOnly, bool camOnly,
                               std::optional<QPoint> keptBottomLeft, const std::optional<QRect>& visibleFrame);

    // The capture size asked of the camera for a resolution; the camera
    // takes the nearest it offers.
    static QSize preferredSize(CameraResolution resolution);

    // The picture scaled to cover `size` keeping its proportions, the
    // overflow cut off evenly on both sides; exactly `size` pixels.
    static QImage aspectFill(const QImage& picture, QSize size);

private:
    void makeWindow();
    void receive(const QImage& picture);  // "kivo.camera"
    void showLatestPicture();             // main thread
    // Session queue: picks the camera when asked, starts it, and answers the
    // running size and the camera's name. Throws CaptureError.
    std::pair<QSize, std::string> startCamera(bool pickAgain, const std::optional<std::string>& deviceID,
                                              QSize preferred);

    SourceOpener openSource_;
    CameraBubbleView::Factory makeView_;

    // Main thread.
    std::unique_ptr<CameraBubbleView> window_;
    CameraLook look_;
    bool configured_ = false;
    std::optional<std::string> deviceID_;
    std::optional<CameraResolution> resolution_;
    std::optional<QPoint> keptBottomLeft_;
    double cameraAspect_ = 16.0 / 9.0;
    bool running_ = false;   // started and not hidden since
    uint64_t requests_ = 0;  // every show and hide; a show that waited checks it
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::mutex pictureLock_;  // guards target_, latest_, posted_
    QSize target_;            // device pixels the pictures are cut to
    QImage latest_;
    bool posted_ = false;  // a main-thread task will pick up latest_

    // Order matters: the processor and the session queue stop (draining
    // their work) before the source they call goes away.
    std::unique_ptr<CameraSource> source_;  // used only on sessionQueue_ (and by the destructor)
    CameraProcessor processor_;
    SerialQueue sessionQueue_{"kivo.bubble"};
};

}  // namespace kivo
