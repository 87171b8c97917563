#pragma once

#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// What a take should capture, in plain values: the settings' source and the
// windows of our own that must stay out of the picture. The capture plan is
// made from it and the screen's content.
struct PlanChoice {
    enum class Source { none, display, window, area };

    bool camOnly = false;  // the camera bubble's window alone
    Source source = Source::none;
    uint32_t id = 0;  // the display's or the window's ID
    // Source::area: the drawn rectangle, measured from its display's top-left.
    QRectF area;
    // Control bar, countdown, toast, speaker notes, area border and (with a
    // camera track) the bubble; 0 entries are ignored.
    std::vector<uint32_t> excludedWindowIDs;
    uint32_t bubbleWindowID = 0;   // camera-only takes
    uint32_t overlayWindowID = 0;  // window takes record the drawing overlay too

    friend bool operator==(const PlanChoice&, const PlanChoice&) = default;
};

}  // namespace kivo
