/*
 * Builds the fonts behind the named styles, choosing the family by whether the digits must keep
 * one width.
 */
#include "ui/TextStyle.h"

namespace kivo::TextStyle {

QString tabularDigitsFamily() {
    return QStringLiteral("DejaVu Sans");
}

QFont font(int pixels, QFont::Weight weight, bool tabularDigits) {
    QFont f(tabularDigits ? tabularDigitsFamily() : QStringLiteral("Inter"));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

}  // namespace kivo::TextStyle
