#pragma once

#include <QString>

namespace kivo::WrappableText {

// The text with places to break inside runs too long for a line (a long file
// name in quotes): word wrap breaks only between words, so such a run would
// otherwise run off the side of a message box. The places are zero-width
// spaces, every 20 characters of a run longer than 40; shorter runs, and a
// letter and its marks, are never split.
QString breakable(const QString& text);

}  // namespace kivo::WrappableText
