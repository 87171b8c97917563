/*
 * Asks for the inner widget's full size, bypassing QScrollArea's capped hint.
 */
#include "panels/ControlPanelRows.h"

namespace kivo {

QSize ControlPanelRows::sizeHint() const {
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

}  // namespace kivo
