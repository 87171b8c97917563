/*
 * Builds the three kinds of capture filter, copying the geometry of the display or window at the
 * time of the call; a later move or resize doesn't reach a filter already made.
 */
#include "platform/ContentFilter.h"

#include <algorithm>

namespace kivo {

ContentFilter ContentFilter::displayExcluding(const DisplayInfo& display, std::vector<uint32_t> excluded) {
    ContentFilter filter;
    filter.kind = Kind::display;
    filter.displayID = display.id;
    // Zero is no window's ID in X11, so such entries are dropped.
    std::erase(excluded, 0u);
    filter.excludedWindows = std::move(excluded);
    filter.contentRect = display.frame;
    filter.pointPixelScale = display.scale;
    return filter;
}

ContentFilter ContentFilter::displayIncluding(const DisplayInfo& display, std::vector<uint32_t> included) {
    ContentFilter filter;
    filter.kind = Kind::displayWindows;
    filter.displayID = display.id;
    std::erase(included, 0u);
    filter.includedWindows = std::move(included);
    filter.contentRect = display.frame;
    filter.pointPixelScale = display.scale;
    return filter;
}

ContentFilter ContentFilter::desktopIndependentWindow(const WindowInfo& window) {
    ContentFilter filter;
    filter.kind = Kind::window;
    filter.includedWindows = {window.id};
    // Starts at zero wherever the window is: 800 by 600 at (100, 50) gives (0, 0, 800, 600).
    filter.contentRect = QRectF(0, 0, window.frame.width(), window.frame.height());
    filter.pointPixelScale = 1.0;
    return filter;
}

}  // namespace kivo
