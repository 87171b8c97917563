#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace kivo::Icons {

// The symbol drawn in one colour at size x size logical pixels, from
// resources/icons/<name>.svg. An unknown name gives an empty pixmap.
QPixmap symbol(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 2.0);

// True when resources/icons holds the symbol.
bool exists(const QString& name);

}  // namespace kivo::Icons
