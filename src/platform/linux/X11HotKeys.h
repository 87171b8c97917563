#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/HotKeys.h"

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace kivo {

// Grabs Alt+Shift+key on the root window under every combination of Caps
// Lock and Num Lock, on a connection of its own; presses arrive through a
// socket notifier on the main thread's event loop.
class X11HotKeys : public HotKeys {
public:
    X11HotKeys();
    ~X11HotKeys() override;

    bool registerAltShift(char letter, std::function<void()> action) override;

private:
    void readEvents();

    struct DisplayCloser {
        void operator()(Display* display) const;
    };
    std::unique_ptr<Display, DisplayCloser> display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    unsigned int numLockMask_ = 0;
    std::map<int, std::function<void()>> actions_;  // by X key code
};

}  // namespace kivo
