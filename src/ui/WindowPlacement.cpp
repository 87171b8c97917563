/*
 * Works out where a window opens: takes the pointer's screen, centres the size in its usable area
 * and clamps the result to that area.
 */
#include "ui/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kivo::WindowPlacement {

QRect centred(QSize size, const QRect& available) {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(available.center());
    // A window larger than the screen keeps its top-left corner on it.
    frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() - size.width() + 1)));
    // QRect::bottom() is the last row inside, hence the + 1. A window 1000 high in rows 0 to 899
    // gets min(-51, -100) = -100, which the max lifts to 0.
    frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() - size.height() + 1)));
    return frame;
}

QRect onPointerScreen(QSize size) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    return centred(size, available);
}

void centreOnPointerScreen(QWidget* window) {
    window->move(onPointerScreen(window->size()).topLeft());
}

}  // namespace kivo::WindowPlacement
