#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/FramePool.h"
#include "platform/MediaTime.h"
#include "platform/VideoFrame.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

class Composition;

// What one stretch of a composition's picture needs. Callers derive from it
// to carry what their compositor reads (a compositor casts it back).
struct VideoCompositionInstruction {
    virtual ~VideoCompositionInstruction() = default;

    TimeRange timeRange;  // output time covered
    bool enablePostProcessing = false;
    bool containsTweening = true;  // every frame is drawn; none is reused
    // Composition tracks whose frames the compositor gets, in this order; the
    // reader decodes only these (every video track when empty).
    std::vector<int> requiredSourceTrackIDs;
    int passthroughTrackID = 0;  // 0: none
};

// One output frame to draw. Lives for the call of VideoCompositor::startRequest.
struct CompositionRequest {
    MediaTime compositionTime;                                       // output time of the frame
    std::shared_ptr<const VideoCompositionInstruction> instruction;  // never null
    int renderWidth = 0;
    int renderHeight = 0;
    // The frame each required track shows at this time, by composition track
    // ID; a track with nothing to show there (empty time, a failed decode) is
    // absent.
    std::map<int, VideoFrame> sourceFrames;
    // Where newPixelBuffer() takes its memory from; null: fresh memory.
    std::shared_ptr<FramePool> pool;

    std::optional<VideoFrame> sourceFrame(int trackID) const;
    // A track's frame to draw into and pass on as the output, saving a copy:
    // only while this request is its one holder and no decoder reads its
    // pixels (a frame shown by two requests, or kept to show again, is
    // not); nothing otherwise.
    std::optional<VideoFrame> frameToDrawInto(int trackID) const;
    // A BGRA buffer at the render size, time set to compositionTime, zeroed
    // unless the caller draws every pixel anyway; nothing when the size is
    // empty or no memory is left. `recycled`, when given, tells whether it
    // is a buffer of the pool's that holds what was last drawn in it.
    std::optional<VideoFrame> newPixelBuffer(bool zeroed = true, bool* recycled = nullptr) const;
};

// A frame drawing callback. Called on the reader's worker threads, several
// requests at once, so it must keep no per-request state of its own.
class VideoCompositor {
public:
    virtual ~VideoCompositor() = default;
    // The finished frame (BGRA, or 4:2:0 from a compositor made for a writer),
    // normally at the render size. Throw MediaError (what() is the reason) to
    // fail the frame; the reader passes the error on to whoever pulls frames.
    virtual VideoFrame startRequest(const CompositionRequest& request) = 0;
    // Whether a track's frames may come as decoded (4:2:0, BT.709 limited
    // range, VideoFrame::Format::yuv420) rather than BGRA; other 4:2:0
    // pictures come as BGRA all the same.
    virtual bool takesYuv(const VideoCompositionInstruction&, int /*trackID*/) const { return false; }
};

// How the picture of a composition is drawn: its size, frame rate, one or
// more instructions and the compositor that draws each frame.
struct VideoComposition {
    int renderWidth = 0;
    int renderHeight = 0;
    MediaTime frameDuration{1, 30};       // output frames lie at k x frameDuration
    int sourceTrackIDForFrameTiming = 0;  // 0: frames are timed by frameDuration alone
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;
    std::shared_ptr<VideoCompositor> compositor;  // shared by every reader of this composition

    // The instruction covering an output time: the one whose range contains
    // it, else the last one starting at or before it, else the first; null
    // without instructions.
    std::shared_ptr<const VideoCompositionInstruction> instruction(MediaTime outputTime) const;

    // Shows the composition's first video track as it is, scaled to the
    // render size (its natural size when 0), at the given frame rate.
    static VideoComposition passthrough(const Composition& composition, int fps, int width = 0, int height = 0);
};

}  // namespace kivo
