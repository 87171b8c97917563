#pragma once

#include <QImage>
#include <QSizeF>

#include <cstddef>
#include <functional>
#include <string>

#include "model/BubbleShape.h"

namespace kivo::Shapes {

// Small pictures the composite reuses, drawn once per key and kept in one
// bounded cache for the process (least recently used entries go first, so a
// bubble whose size animates cannot grow it without end). Any thread.
// Format_ARGB32_Premultiplied, Qt's y-down rows.

// 256 x 256: a ring in the colour (a rejected colour text gives the system
// yellow), filled faintly inside.
QImage ring(const std::string& color);
// 256 x 256: a disc in the colour at 0.75 opacity.
QImage dot(const std::string& color);
// The bubble shape filled in white, at the size rounded to whole pixels
// (at least 1 x 1). Keyed by the whole-number parts of the size, so nearby
// sizes share the first picture drawn. A size that is not finite gives a
// transparent 1 x 1 picture that is not kept.
QImage mask(BubbleShape shape, QSizeF size);
// The shape's outline, max(2.5 % of the height, 3 px) wide inside the shape,
// in the colour (white when the text is no colour).
QImage border(BubbleShape shape, QSizeF size, const std::string& color);

// The shared cache's limits and current fill, for tests.
std::size_t cacheCapacity();
std::size_t cacheSize();
void clearCache();

// The cache used by other pictures that are made once per size (shadows).
// A miss draws with `make` and stores the result; any thread.
QImage cached(const std::string& key, const std::function<QImage()>& make);

}  // namespace kivo::Shapes
