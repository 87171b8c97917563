#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace kivo::EditorText {

// The editor's text styles in pixels (a point of the design is a pixel here),
// on the bundled Inter; digits that must not jitter use DejaVu Sans, whose
// figures are all one width.
inline QFont font(int pixels, QFont::Weight weight = QFont::Normal, bool tabularDigits = false) {
    QFont f(tabularDigits ? QStringLiteral("DejaVu Sans") : QStringLiteral("Inter"));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}
inline QFont caption(bool tabularDigits = false) {
    return font(10, QFont::Normal, tabularDigits);
}
inline QFont callout() {
    return font(12);
}
inline QFont headline() {
    return font(13, QFont::DemiBold);
}

inline QColor tertiary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.3);
    return c;
}

}  // namespace kivo::EditorText
