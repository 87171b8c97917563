#pragma once

#include <QRectF>

#include <optional>

#include "platform/ContentFilter.h"
#include "platform/ShareableContent.h"
#include "take/PlanChoice.h"

namespace kivo {

// What one take captures: the stream's filter, the crop inside the display
// (display-local top-left; nothing: all of it), the captured region in global
// top-left points that the event log starts with, and the captured display's
// frame (the bubble window's frame for a camera-only take).
struct CapturePlan {
    ContentFilter filter;
    std::optional<QRectF> sourceRect;
    QRectF globalRect;
    QRectF displayFrame;

    // Throws RecorderError::sourceGone when the chosen display or window is
    // not in the content, and RecorderError::writerFailed("the camera window
    // isn't on screen") for a camera-only take without the bubble's window.
    static CapturePlan make(const ShareableContent& content, const PlanChoice& choice);

    friend bool operator==(const CapturePlan&, const CapturePlan&) = default;
};

}  // namespace kivo
