/*
 * Supplies what a compositor needs to draw an output frame: the instruction in force at a time,
 * the source frames by track ID, and a buffer of the render size. A compositor's startRequest()
 * takes these from the request and returns a frame stamped with the composition time.
 * passthrough() builds the simplest such setup, one instruction over the whole duration with a
 * compositor that hands on or scales a single track.
 */
#include "platform/media/VideoComposition.h"

#include <QImage>
#include <QPainter>
#include <new>

#include "platform/media/Composition.h"

namespace kivo {

namespace {

// Draws the first required track's frame as it is, scaled to the render size.
class PassthroughCompositor : public VideoCompositor {
public:
    VideoFrame startRequest(const CompositionRequest& request) override {
        auto out = request.newPixelBuffer();
        if (!out) throw MediaError("no render buffer");
        const auto& ids = request.instruction->requiredSourceTrackIDs;
        auto source = ids.empty() ? std::nullopt : request.sourceFrame(ids.front());
        // With no required track, or nothing to show at this time, the zeroed buffer goes out as
        // the picture.
        if (!source) return *out;
        if (source->width == out->width && source->height == out->height) {
            // Copying the frame shares its pixels, so only the copy's time changes and the source
            // frame keeps its own.
            VideoFrame same = *source;
            same.time = request.compositionTime;
            return same;
        }
        QImage from(source->pixels.get(), source->width, source->height, source->bytesPerRow,
                    QImage::Format_ARGB32_Premultiplied);
        // Both images wrap the frames' memory without copying, so the painter's output lands
        // directly in the buffer that is returned.
        QImage to(out->pixels.get(), out->width, out->height, out->bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&to);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, out->width, out->height), from);
        return *out;
    }
};

}  // namespace

std::optional<VideoFrame> CompositionRequest::sourceFrame(int trackID) const {
    auto it = sourceFrames.find(trackID);
    if (it == sourceFrames.end()) return std::nullopt;
    return it->second;
}

std::optional<VideoFrame> CompositionRequest::frameToDrawInto(int trackID) const {
    auto it = sourceFrames.find(trackID);
    // The holder check comes before the return, as the copy handed out is itself another holder.
    if (it == sourceFrames.end() || !it->second.soleHolder()) return std::nullopt;
    return it->second;
}

std::optional<VideoFrame> CompositionRequest::newPixelBuffer(bool zeroed, bool* recycled) const {
    if (recycled) *recycled = false;
    if (renderWidth <= 0 || renderHeight <= 0) return std::nullopt;
    try {
        VideoFrame frame = pool ? pool->take(renderWidth, renderHeight, zeroed, recycled)
                                : VideoFrame::allocate(renderWidth, renderHeight);
        // A zeroed buffer holds no earlier drawing, even when the pool reused its memory.
        if (zeroed && recycled) *recycled = false;
        frame.time = compositionTime;
        return frame;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::shared_ptr<const VideoCompositionInstruction> VideoComposition::instruction(MediaTime outputTime) const {
    if (instructions.empty()) return nullptr;
    std::shared_ptr<const VideoCompositionInstruction> before;
    // The fallback relies on the list being ordered by start time. With ranges 0 to 2 s and 3 to 5
    // s, 2.5 s gets the first, 6 s the second, and a time before 0 the first.
    for (const auto& i : instructions) {
        if (i->timeRange.contains(outputTime)) return i;
        if (i->timeRange.start <= outputTime) before = i;
    }
    return before ? before : instructions.front();
}

VideoComposition VideoComposition::passthrough(const Composition& composition, int fps, int width, int height) {
    VideoComposition v;
    v.frameDuration = MediaTime{1, fps > 0 ? fps : 30};
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = TimeRange(MediaTime::zero(), composition.duration());
    auto videoTracks = composition.tracks(MediaTrack::Kind::video);
    if (!videoTracks.empty()) {
        const CompositionTrack* track = videoTracks.front();
        instruction->requiredSourceTrackIDs = {track->trackID()};
        // One missing dimension replaces both: 1280 x 0 gives the track's own size, not a width of
        // 1280. Only the first edit's source is opened for it.
        if (width <= 0 || height <= 0) {
            for (const CompositionEdit& e : track->edits()) {
                auto facts = MediaAsset::open(e.source).tracks();
                for (const MediaTrack& t : facts)
                    if (t.trackID == e.sourceTrackID) {
                        width = t.width;
                        height = t.height;
                    }
                break;
            }
        }
    }
    // Without a video track a missing size stays 0, and newPixelBuffer() then gives nothing, so
    // the compositor throws.
    v.renderWidth = std::max(width, 0);
    v.renderHeight = std::max(height, 0);
    v.instructions = {instruction};
    v.compositor = std::make_shared<PassthroughCompositor>();
    return v;
}

}  // namespace kivo
