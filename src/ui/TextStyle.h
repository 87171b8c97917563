#pragma once

#include <QFont>
#include <QString>

namespace kivo::TextStyle {

// The text styles of every window, in pixels (a point of the design is a
// pixel here), on the bundled Inter. Digits that must not jitter as they
// count use DejaVu Sans, whose figures are all one width.
QFont font(int pixels, QFont::Weight weight = QFont::Normal, bool tabularDigits = false);
// The family of tabular digits, for a font whose size comes from elsewhere.
QString tabularDigitsFamily();

// The named styles, smallest first.
inline QFont caption(bool tabularDigits = false) {  // time labels, chips, hints
    return font(10, QFont::Normal, tabularDigits);
}
inline QFont footnote() {  // secondary lines, badges, card titles
    return font(11);
}
inline QFont callout() {  // segment labels, small buttons, inspector rows
    return font(12);
}
inline QFont body() {  // the default text of the windows
    return font(13);
}
inline QFont headline() {
    return font(13, QFont::DemiBold);
}
inline QFont title3() {  // a window's bar title
    return font(15, QFont::DemiBold);
}
inline QFont title2() {  // the panel's name beside its mark
    return font(16, QFont::Bold);
}
inline QFont title() {  // an empty window's headline
    return font(20, QFont::DemiBold);
}

}  // namespace kivo::TextStyle
