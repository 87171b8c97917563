#pragma once

#include <memory>
#include <optional>

#include "platform/media/VideoComposition.h"

namespace kivo {

class HeldBackdrops;
class RenderSettings;

// The one instruction of an edit's video composition: the tracks the
// compositor needs and the render state it draws from. The settings are
// shared, so a snapshot the editor installs reaches the next frame.
struct EditorInstruction : VideoCompositionInstruction {
    EditorInstruction(TimeRange range, int screenTrack, std::optional<int> cameraTrack,
                      std::shared_ptr<RenderSettings> settings);

    int screenTrack = 0;
    std::optional<int> cameraTrack;  // absent without a camera sidecar
    std::shared_ptr<RenderSettings> settings;
};

// Draws every frame of an edit: copies the current snapshot, maps the output
// time to recording time and lets FrameRenderer compose the screen and
// camera frames; scales to the buffer when the canvas differs from it. Keeps
// no state of a request's (only what its recycled buffers hold): safe on many
// threads at once.
class EditorCompositor : public VideoCompositor {
public:
    // What startRequest hands back: BGRA for the screen, or the encoder's
    // 4:2:0 (BT.709, limited range), converted on the calling worker so
    // the writer has no picture-wide conversion left to do.
    enum class Output { bgra, yuv420 };

    explicit EditorCompositor(Output output = Output::bgra);
    ~EditorCompositor() override;

    // Throws MediaError "no render buffer" for an instruction of another kind
    // or when no buffer can be had. A missing screen frame gives the backdrop;
    // a missing camera frame draws without the camera.
    VideoFrame startRequest(const CompositionRequest& request) override;
    // A compositor for the encoder takes the screen as decoded: a frame
    // that shows it 1:1 is then built from its planes, composing in BGRA
    // only what is drawn over it.
    bool takesYuv(const VideoCompositionInstruction& instruction, int trackID) const override;

private:
    Output output_;
    std::unique_ptr<HeldBackdrops> held_;
};

}  // namespace kivo
