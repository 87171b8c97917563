#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/CameraLook.h"
#include "model/RecordingChoices.h"

namespace kivo {

// The state of the application a take reads and drives: the user's choices,
// the phase, the error line, the recorded-time clock and the drawing switch.
// The application keeps them (and shows them in its windows); tests keep
// plain values. Every member is required and main thread only; none waits.
class TakeState {
public:
    virtual ~TakeState() = default;

    // The choices as they are now; the take reads them again at every step
    // that needs them, so a change made during the countdown counts.
    struct Choices {
        RecordMode mode = RecordMode::screen;
        SourceKind sourceKind = SourceKind::display;
        std::optional<AreaSelection> area;
        std::optional<uint32_t> windowID;
        bool useMicrophone = false;
        std::string microphoneID;
        bool useSystemAudio = false;
        bool countdown = true;
        Quality quality = Quality::hd1080;
        CameraBackground cameraBackground = CameraBackground::normal;
        bool autoUpload = false;
        bool openEditorAfterRecording = false;
        bool signedIn = false;
    };
    virtual Choices choices() const = 0;

    // The phase; the take is the only one that sets it.
    virtual const Phase& phase() const = 0;
    virtual void setPhase(Phase phase) = 0;
    // The sentence of the error line, or nothing to clear it.
    virtual void setLastError(std::optional<std::string> error) = 0;

    // The recorded-time clock: seconds recorded before the running segment,
    // and the wall time (seconds) that segment started (nothing while
    // paused). elapsed() is the recorded time at `wallSeconds`.
    virtual void setElapsedBase(std::optional<double> segmentStart, double recordedBefore) = 0;
    virtual double elapsed(double wallSeconds) const = 0;
    virtual double recordedBefore() const = 0;

    // Whether the drawing overlay takes the pointer (drawing on the screen).
    virtual bool isDrawing() const = 0;
    virtual void setDrawing(bool on) = 0;
};

}  // namespace kivo
