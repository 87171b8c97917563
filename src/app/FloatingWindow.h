#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

namespace kivo::FloatingWindow {

// The on-screen tools are frameless top-level windows that float above
// ordinary windows, never take focus when shown and stay when the
// application is in the background. X11 has no window levels: orderFront
// raises a window and then, in order, every shown tool of a higher level, so
// that a tool never ends up under one of a lower level.
namespace Level {
inline constexpr int normal = 0;
inline constexpr int floating = 3;        // speaker notes
inline constexpr int status = 25;         // area border
inline constexpr int drawing = 26;        // drawing overlay
inline constexpr int controlBar = 101;    // bar, countdown, toasts
inline constexpr int screenSaver = 1000;  // area selection
}  // namespace Level

struct Options {
    bool transparentForInput = false;  // pointer events pass through
    bool acceptsFocus = false;         // may become the key window (overlay, selector)
    bool bypassWindowManager = false;  // full-screen tools placed exactly, above panels
    bool translucent = true;
    int level = Level::normal;
};
void configure(QWidget* window, const Options& options);

// The level of a window not made by configure (one with a title bar).
void setLevel(QWidget* window, int level);

// Pointer events pass through (or not) without re-creating the window.
void setTransparentForInput(QWidget* window, bool transparent);

// The window's X window ID; makes the native window when needed.
uint32_t xWindowID(QWidget* window);

// Shows without activating the application, above every tool of its level
// and below those of higher levels.
void orderFront(QWidget* window);

// Whether a compositing manager draws the screen, so that see-through
// windows show what lies under them. Asked again each time: one may start or
// stop while the application runs.
bool screenIsComposited();

}  // namespace kivo::FloatingWindow
