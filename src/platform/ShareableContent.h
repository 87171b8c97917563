#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>
#include <QSize>

namespace kivo {

// One monitor of the desktop. Frames are in global top-left points; on X11 a
// point is a pixel, so scale is 1.
struct DisplayInfo {
    uint32_t id = 0;  // RandR output ID (or 1 for a screen without RandR outputs)
    std::string name;
    QRectF frame;
    QSize pixelSize;
    double scale = 1.0;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// One top-level application window as the window manager lists it.
struct WindowInfo {
    uint32_t id = 0;  // X window ID of the client window
    std::string title;
    std::string appName;    // WM_CLASS class, else the process name
    std::string appID;      // WM_CLASS instance; empty when unknown
    int64_t pid = 0;        // _NET_WM_PID; 0 when unknown
    QRectF frame;           // global top-left, decorations excluded
    bool onScreen = false;  // mapped and viewable
    // 0 for ordinary application windows; docks, menus, notifications and
    // splash screens have other layers.
    int layer = 0;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// What can be captured now: every display, and the windows in stacking order
// from bottom to top.
struct ShareableContent {
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;

    // Reads the X display named by $DISPLAY. Throws CaptureError when no
    // display can be opened.
    static ShareableContent current(bool onScreenWindowsOnly = true);

    const DisplayInfo* display(uint32_t id) const;
    const WindowInfo* window(uint32_t id) const;
};

}  // namespace kivo
