#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <mutex>

#include "capture/CameraTrackWriter.h"
#include "model/CameraLook.h"
#include "platform/PersonSegmenter.h"
#include "platform/SerialQueue.h"
#include "platform/VideoFrame.h"

namespace kivo {

// Turns every raw camera frame into the picture that is shown and recorded:
// the background blurred or cleared behind the person when the look asks for
// it, the picture mirrored when asked. One processor lives as long as the
// program; frames run one at a time on its "kivo.camera" queue.
//
// Finding the person runs on a queue of its own, off the frame path: a frame
// never waits for it. Each frame uses the newest mask there is; when the
// segmenter is still busy with an earlier frame, the last mask is reused.
class CameraProcessor {
public:
    using SegmenterFactory = std::function<std::unique_ptr<PersonSegmenter>()>;
    using FrameHandler = std::function<void(const QImage& picture, double hostSeconds)>;

    // The factory is called on the segmentation queue when a mask is first
    // needed, and again for a later frame when it failed.
    explicit CameraProcessor(SegmenterFactory makeSegmenter = &PersonSegmenter::make);
    ~CameraProcessor();  // finishes the frames already queued
    CameraProcessor(const CameraProcessor&) = delete;
    CameraProcessor& operator=(const CameraProcessor&) = delete;

    // Any thread; read at the start of each frame.
    void setBackground(CameraBackground background);
    void setMirror(bool mirror);
    // The running take's camera track, or nothing outside such a take. A
    // frame that began before the change may still reach the old writer,
    // which drops it once finished or cancelled.
    void setTrack(std::shared_ptr<CameraTrackWriter> track);
    // Before the first frame; called on "kivo.camera" with each processed
    // picture (ARGB32 premultiplied) and the frame's host-clock time.
    void setOnFrame(FrameHandler onFrame);

    // Any thread (the camera source): queues the frame, BGRA with its host
    // time. A frame that arrives while the previous one is still waiting or
    // being processed is dropped, so the processor never builds a backlog.
    // Returns whether the frame was taken.
    bool deliver(VideoFrame frame);

    // Blocks until every queued frame and mask is done. Tests and shutdown
    // only; never on the main thread of a running application.
    void drain();

    // Camera picture, optional person mask, background, mirror -> processed
    // picture (ARGB32 premultiplied, same size). Without a mask, or with the
    // background normal, the picture is only mirrored when asked.
    static QImage compose(const QImage& picture, const PersonMask* mask, CameraBackground background, bool mirror);

    // The mask's edge softening, in pixels of a frame `height` rows high.
    static double maskBlurSigma(int height) { return height / 400.0; }
    // Sharpens the softened edge: 1.6 m - 0.3, clamped to 0...1.
    static float refineMaskValue(float m);
    // Sigma of the blurred background, in pixels of the frame.
    static constexpr double backgroundBlurSigma = 20.0;

private:
    void process(const VideoFrame& frame);
    std::shared_ptr<const PersonMask> maskFor(const QImage& picture);
    void segment(const QImage& picture);

    SegmenterFactory makeSegmenter_;

    std::mutex lock_;  // guards background_, mirror_, track_, pending_
    CameraBackground background_ = CameraBackground::normal;
    bool mirror_ = true;
    std::shared_ptr<CameraTrackWriter> track_;
    int pending_ = 0;  // frames queued on "kivo.camera" and not yet processed

    FrameHandler onFrame_;  // set before the first frame, read on "kivo.camera"

    std::mutex maskLock_;  // guards lastMask_, segmenting_
    std::shared_ptr<const PersonMask> lastMask_;
    bool segmenting_ = false;

    // Used only on the segmentation queue.
    std::unique_ptr<PersonSegmenter> segmenter_;
    bool reportedFailure_ = false;

    // Declared last: their threads stop before the state above goes away.
    SerialQueue segmentationQueue_{"kivo.cam.mask"};
    SerialQueue queue_{"kivo.camera"};
};

}  // namespace kivo
