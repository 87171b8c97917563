#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kivo {

// System-wide keyboard shortcuts: a combination pressed in any application
// runs its action in this process. Main thread only; actions run on the main
// thread after the key event has been handled.
class HotKeys {
public:
    virtual ~HotKeys() = default;

    // Registers Alt+Shift+`letter` (a single letter, A-Z). A combination the
    // system refuses (another program holds it) is logged and does nothing;
    // the result is then false.
    virtual bool registerAltShift(char letter, std::function<void()> action) = 0;

    // The X11 implementation: grabs on the root window of $DISPLAY. Without a
    // display the registry still exists and every registration is refused.
    static std::unique_ptr<HotKeys> create();
};

}  // namespace kivo
