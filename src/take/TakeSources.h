#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "model/RecordingChoices.h"
#include "take/PlanChoice.h"

namespace kivo {

class CameraBubble;

// What a take's start asks of the application to know what it records: an
// area the user drags out, the camera bubble and the choice of what to
// capture. Every member is required and main thread only.
class TakeSources {
public:
    virtual ~TakeSources() = default;

    // Lets the user drag out an area and keeps it as the chosen one; nothing
    // when the selection was cancelled. Awaited, never a nested loop.
    virtual QCoro::Task<std::optional<AreaSelection>> selectArea() = 0;
    // Shows the camera bubble with the chosen camera and look; false when the
    // camera cannot be opened. Awaited.
    virtual QCoro::Task<bool> showCamera() = 0;
    // The bubble whose camera a screen-and-camera take records, borrowed for
    // the take; null when it has no real camera behind it.
    virtual CameraBubble* cameraBubble() = 0;
    // The choice of what to capture, from the settings and our own windows.
    virtual PlanChoice planChoice() = 0;
};

}  // namespace kivo
