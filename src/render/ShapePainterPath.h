#pragma once

#include <QPainterPath>

#include "model/ShapePath.h"

namespace kivo {

// The model's plain outline as a Qt path (non-zero winding, like the
// shapes are meant to be filled).
QPainterPath toPainterPath(const ShapePath& shape);

}  // namespace kivo
