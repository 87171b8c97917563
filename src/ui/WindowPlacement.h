#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace kivo::WindowPlacement {

// A frame of `size` centred in `available`, kept inside it where it fits.
QRect centred(QSize size, const QRect& available);

// Where a window without a remembered frame opens: centred on the screen
// that holds the pointer (the primary screen when none does). Main thread.
QRect onPointerScreen(QSize size);

// Moves a top-level window there, its title bar and frame left to the window
// manager. Main thread.
void centreOnPointerScreen(QWidget* window);

}  // namespace kivo::WindowPlacement
