/*
 * Paints nothing, as QAbstractButton leaves paintEvent to its subclasses.
 */
#include "panels/ControlPanelPlainButton.h"

namespace kivo {

void ControlPanelPlainButton::paintEvent(QPaintEvent*) {}

}  // namespace kivo
