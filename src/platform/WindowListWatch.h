#pragma once

#include <functional>
#include <memory>

namespace kivo {

// Tells when the desktop's windows come or go (a top-level window mapped,
// unmapped or destroyed, or the window manager's client list changed), so a
// list of windows on screen can be read again. Menus, tooltips and other
// override-redirect windows don't count. Main thread only; it watches from
// its creation until it is destroyed.
class WindowListWatch {
public:
    virtual ~WindowListWatch() = default;

    // `changed` runs on the main thread's event loop, once for the changes
    // that arrived together. Without an X display nothing is ever reported.
    static std::unique_ptr<WindowListWatch> create(std::function<void()> changed);
};

}  // namespace kivo
