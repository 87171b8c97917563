#pragma once

#include <QColor>
#include <QPalette>

namespace kivo::Brand {

// The application's colours (sRGB, opaque). Qt has one colour type, so the
// window-system forms of the design are the same values under their names.
inline QColor blue() {
    return QColor(29, 78, 216);
}  // #1D4ED8
inline QColor deepBlue() {
    return QColor(11, 31, 77);
}  // #0B1F4D
inline QColor yellow() {
    return QColor(250, 204, 21);
}  // #FACC15
inline QColor softYellow() {
    return QColor(254, 243, 199);
}  // #FEF3C7
inline QColor nsBlue() {
    return blue();
}
inline QColor nsDeepBlue() {
    return deepBlue();
}
inline QColor nsYellow() {
    return yellow();
}

// Stand-ins for the platform's semantic colours.
inline QColor systemRed() {
    return QColor(255, 59, 48);
}
inline QColor systemGreen() {
    return QColor(52, 199, 89);
}
inline QColor primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}
inline QColor secondary(const QPalette& palette) {
    QColor c = primary(palette);
    c.setAlphaF(0.55);
    return c;
}
// Hints and placeholders, fainter than secondary text.
inline QColor tertiary(const QPalette& palette) {
    QColor c = primary(palette);
    c.setAlphaF(0.3);
    return c;
}
inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

}  // namespace kivo::Brand
