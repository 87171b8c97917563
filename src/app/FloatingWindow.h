#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

namespace kivo::FloatingWindow {

// The on-screen tools are frameless top-level windows that float above
// ordinary windows, never take focus when shown and stay when the
// application is in the background. X11 has no window levels; stacking
// follows the order in which they are raised.
struct Options {
    bool transparentForInput = false;  // pointer events pass through
    bool acceptsFocus = false;         // may become the key window (overlay, selector)
    bool bypassWindowManager = false;  // full-screen tools placed exactly, above panels
    bool translucent = true;
};
void configure(QWidget* window, const Options& options);

// Pointer events pass through (or not) without re-creating the window.
void setTransparentForInput(QWidget* window, bool transparent);

// The window's X window ID; makes the native window when needed.
uint32_t xWindowID(QWidget* window);

// Shows without activating the application.
void orderFront(QWidget* window);

}  // namespace kivo::FloatingWindow
