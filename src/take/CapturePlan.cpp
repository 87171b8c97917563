/*
 * Turns the user's choice of source into what to capture: a content filter, an optional crop
 * within the display, and the captured area in global coordinates. A camera-only choice is settled
 * first and ignores the source. Display and area choices share the whole-display plan, while a
 * window is captured as a crop of the display it lies on. A source that is no longer present
 * throws instead of falling back to another.
 */
#include "take/CapturePlan.h"

#include <cmath>

#include "platform/RecorderError.h"

namespace kivo {

namespace {

const DisplayInfo* findDisplay(const ShareableContent& content, const PlanChoice& choice) {
    return content.display(choice.id);
}

QRectF rounded(const QRectF& r) {
    // Halves away from zero, each value on its own.
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

// Leaves sourceRect unset, so the plan has no crop.
CapturePlan wholeDisplay(const DisplayInfo& display, const PlanChoice& choice) {
    CapturePlan plan;
    plan.filter = ContentFilter::displayExcluding(display, choice.excludedWindowIDs);
    plan.globalRect = display.frame;
    plan.displayFrame = display.frame;
    return plan;
}

}  // namespace

CapturePlan CapturePlan::make(const ShareableContent& content, const PlanChoice& choice) {
    if (choice.camOnly) {
        // An ID of zero means no camera window and skips the lookup.
        const WindowInfo* bubble = choice.bubbleWindowID ? content.window(choice.bubbleWindowID) : nullptr;
        if (!bubble) throw RecorderError::writerFailed("the camera window isn't on screen");
        CapturePlan plan;
        plan.filter = ContentFilter::desktopIndependentWindow(*bubble);
        plan.globalRect = bubble->frame;
        plan.displayFrame = bubble->frame;
        return plan;
    }
    switch (choice.source) {
        case PlanChoice::Source::none:
            if (content.displays.empty()) throw RecorderError::sourceGone();
            return wholeDisplay(content.displays.front(), choice);
        case PlanChoice::Source::display: {
            const DisplayInfo* display = findDisplay(content, choice);
            if (!display) throw RecorderError::sourceGone();
            return wholeDisplay(*display, choice);
        }
        case PlanChoice::Source::area: {
            const DisplayInfo* display = findDisplay(content, choice);
            if (!display) throw RecorderError::sourceGone();
            CapturePlan plan = wholeDisplay(*display, choice);
            plan.sourceRect = choice.area;
            // The area is relative to its display. An area at (100, 50) on a display at (1512, 0)
            // lies at (1612, 50) globally.
            plan.globalRect = choice.area.translated(display->frame.topLeft());
            return plan;
        }
        case PlanChoice::Source::window: {
            const WindowInfo* window = content.window(choice.id);
            if (!window || content.displays.empty()) throw RecorderError::sourceGone();
            // The first display stands in when no display contains the window's centre.
            const DisplayInfo* display = &content.displays.front();
            for (const auto& candidate : content.displays)
                if (candidate.frame.contains(window->frame.center())) {
                    display = &candidate;
                    break;
                }
            CapturePlan plan;
            plan.filter = ContentFilter::displayIncluding(*display, {window->id, choice.overlayWindowID});
            const QRectF d = display->frame;
            // Parts of the window beyond this display are cut off. A window from x 1500 to 2300 on
            // a display that starts at 1512 gives a crop at local x 0, 788 wide.
            const QRectF r = window->frame.intersected(d);
            plan.sourceRect = rounded(QRectF(r.x() - d.x(), r.y() - d.y(), r.width(), r.height()));
            // Derived from the rounded crop, so both rectangles describe the same area.
            plan.globalRect = plan.sourceRect->translated(d.topLeft());
            plan.displayFrame = d;
            return plan;
        }
    }
    // Each case above returns or throws, so only a value without a case gets here.
    throw RecorderError::sourceGone();
}

}  // namespace kivo
