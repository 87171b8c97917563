#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "model/CameraLook.h"
#include "model/RecordingChoices.h"
#include "take/PlanChoice.h"

class QScreen;

namespace kivo {

class CameraBubble;

// What a take needs of the application around it: the recording choices and
// phase it reads and drives, and the on-screen tools it shows and hides (the
// control bar with its countdown, the drawing overlay, the area border, the
// area selector and the camera bubble). The application implements it over
// its state and windows; tests give a fake. Main thread only.
class TakeHost {
public:
    virtual ~TakeHost() = default;

    // The choices as they are now; read again at every step that needs them.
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

    virtual const Phase& phase() const = 0;
    virtual void setPhase(Phase phase) = 0;
    virtual void setLastError(std::optional<std::string> error) = 0;
    // The recorded-time clock: seconds recorded before the running segment,
    // and the wall time that segment started (nothing while paused).
    virtual void setElapsedBase(std::optional<double> segmentStart, double recordedBefore) = 0;
    virtual double elapsed(double wallSeconds) const = 0;
    virtual double recordedBefore() const = 0;
    virtual bool isDrawing() const = 0;
    virtual void setDrawing(bool on) = 0;

    // Lets the user drag out an area and keeps it as the chosen one; nothing
    // when the selection was cancelled.
    virtual QCoro::Task<std::optional<AreaSelection>> selectArea() = 0;
    // Shows the camera bubble with the chosen camera and look; false when the
    // camera cannot be opened.
    virtual QCoro::Task<bool> showCamera() = 0;
    // The bubble whose camera a screen-and-camera take records; nothing when
    // it has no real camera behind it.
    virtual CameraBubble* cameraBubble() = 0;

    // The choice of what to capture, from the settings and our own windows.
    virtual PlanChoice planChoice() = 0;
    // Where the control bar, the countdown and the overlay go.
    virtual QScreen* targetScreen() = 0;
    // The control bar with its countdown on `screen`, the bubble as the phase
    // wants it, and the border around a recorded area.
    virtual void showCountdown(QScreen* screen) = 0;
    virtual void hideCountdown() = 0;
    virtual void showOverlay(QScreen* screen) = 0;
    virtual void hideOverlay() = 0;
    // Everything of the take off the screen; the bubble as the phase wants it.
    virtual void hideTakeTools() = 0;
    virtual void toast(const QString& text) = 0;
};

}  // namespace kivo
