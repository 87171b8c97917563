/*
 * Keeps tool windows stacked by level, with the level and the number of the last ordering stored
 * as properties on each widget instead of in a list. configure or setLevel writes the level;
 * orderFront writes the number, raises the window and then raises the shown tools of higher levels
 * again.
 */
#include "app/FloatingWindow.h"

#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/Compositing.h"

namespace kivo::FloatingWindow {

namespace {
const char* const levelKey = "kivoWindowLevel";
const char* const orderKey = "kivoWindowOrder";
// Shared by all windows and only counted up, so a larger number means ordered later.
qulonglong lastOrder = 0;
}  // namespace

void configure(QWidget* window, const Options& options) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (!options.acceptsFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    if (options.transparentForInput) flags |= Qt::WindowTransparentForInput;
    if (options.bypassWindowManager) flags |= Qt::X11BypassWindowManagerHint;
    // Setting flags hides a widget that is already shown, so configure belongs before the first
    // show.
    window->setWindowFlags(flags);
    window->setProperty(levelKey, options.level);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (options.translucent) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_NoSystemBackground);
    }
}

void setLevel(QWidget* window, int level) {
    window->setProperty(levelKey, level);
}

void setTransparentForInput(QWidget* window, bool transparent) {
    // Once the native window exists the flag goes to it directly; setting it on the widget would
    // hide a shown window.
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
    window->setProperty(orderKey, ++lastOrder);
    // A window without the property reads as 0, the normal level.
    const int level = window->property(levelKey).toInt();
    // Tools of higher levels go back on top, each level in the order its
    // windows were last ordered in.
    std::vector<QWidget*> above;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->property(levelKey).isValid() && w->property(levelKey).toInt() > level)
            above.push_back(w);
    std::sort(above.begin(), above.end(), [](QWidget* a, QWidget* b) {
        const int la = a->property(levelKey).toInt(), lb = b->property(levelKey).toInt();
        if (la != lb) return la < lb;
        return a->property(orderKey).toULongLong() < b->property(orderKey).toULongLong();
    });
    // Each raise goes to the very top, so the highest level must come last: ordering a window of
    // level 3 with tools of 101 and 25 shown raises 25, then 101.
    for (QWidget* w : above) w->raise();
}

bool screenIsComposited() {
    // Only X11 draws see-through windows black without a compositing manager.
    return QGuiApplication::platformName() != QLatin1String("xcb") || Compositing::active();
}

}  // namespace kivo::FloatingWindow
