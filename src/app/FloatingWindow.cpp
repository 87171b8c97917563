#include "app/FloatingWindow.h"

#include <QWindow>

namespace kivo::FloatingWindow {

void configure(QWidget* window, const Options& options) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (!options.acceptsFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    if (options.transparentForInput) flags |= Qt::WindowTransparentForInput;
    if (options.bypassWindowManager) flags |= Qt::X11BypassWindowManagerHint;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (options.translucent) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_NoSystemBackground);
    }
}

void setTransparentForInput(QWidget* window, bool transparent) {
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowTransparentForInput, transparent);
    else
        window->setWindowFlag(Qt::WindowTransparentForInput, transparent);
}

uint32_t xWindowID(QWidget* window) {
    return static_cast<uint32_t>(window->winId());
}

void orderFront(QWidget* window) {
    window->show();
    window->raise();
}

}  // namespace kivo::FloatingWindow
