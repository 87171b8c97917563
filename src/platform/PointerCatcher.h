#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

namespace kivo {

// An invisible window that takes the left button's presses, moves and
// releases over a rectangle of the screen, stacked just above another
// window. A window shaped to what it paints receives the pointer only there;
// this one lets it take the pointer everywhere while the screen under it
// stays visible. Positions are relative to the rectangle's top-left.
// Main thread.
class PointerCatcher {
public:
    struct Handlers {
        std::function<void(double x, double y)> press;
        std::function<void(double x, double y)> move;
        std::function<void()> release;
    };
    virtual ~PointerCatcher() = default;
    // Covers `area` (global coordinates) right above the X window `above`.
    virtual void show(const QRect& area, uint32_t above) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;

    // Nothing without an X display.
    static std::unique_ptr<PointerCatcher> create(Handlers handlers);
};

}  // namespace kivo
