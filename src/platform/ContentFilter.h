#pragma once

#include <cstdint>
#include <vector>

#include <QRectF>

#include "platform/ShareableContent.h"

namespace kivo {

// What a capture stream records.
struct ContentFilter {
    enum class Kind {
        display,         // a display minus the excluded windows
        displayWindows,  // a display showing only the included windows
        window,          // one window alone, wherever it is and whatever covers it
    };

    Kind kind = Kind::display;
    uint32_t displayID = 0;
    std::vector<uint32_t> excludedWindows;  // Kind::display
    std::vector<uint32_t> includedWindows;  // Kind::displayWindows; Kind::window has one
    // The content's rectangle in global top-left points (the display's frame,
    // or the window's frame for Kind::window) and its pixels per point.
    QRectF contentRect;
    double pointPixelScale = 1.0;

    static ContentFilter displayExcluding(const DisplayInfo& display, std::vector<uint32_t> excluded);
    static ContentFilter displayIncluding(const DisplayInfo& display, std::vector<uint32_t> included);
    static ContentFilter desktopIndependentWindow(const WindowInfo& window);

    friend bool operator==(const ContentFilter&, const ContentFilter&) = default;
};

}  // namespace kivo
