#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "model/CameraLook.h"

namespace kivo {

// The camera bubble as the application state drives it: shown with a look
// and a camera (nothing: the default camera), or hidden. The bubble window
// itself belongs to the capture layer. Main thread only.
class CameraBubbleControl {
public:
    virtual ~CameraBubbleControl() = default;
    // False when the camera cannot be opened for lack of access.
    virtual QCoro::Task<bool> show(CameraLook look, std::optional<std::string> deviceID) = 0;
    virtual void hide() = 0;
    // The bubble's X window, once it exists.
    virtual std::optional<uint32_t> windowID() const = 0;
};

}  // namespace kivo
