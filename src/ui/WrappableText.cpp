/*
 * Copies the text run by run, a run ending at the next whitespace, and adds break places inside
 * the long runs; whitespace is copied unchanged.
 */
#include "ui/WrappableText.h"

namespace kivo::WrappableText {

namespace {
constexpr qsizetype longRun = 40;
constexpr qsizetype piece = 20;
constexpr QChar zeroWidthSpace(0x200B);

// A break before one of these would split a surrogate pair or part a mark from its letter.
bool joinsThePrevious(QChar c) {
    const QChar::Category category = c.category();
    return c.isLowSurrogate() || category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}
}  // namespace

QString breakable(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / piece);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        if (end - start <= longRun) {
            out += QStringView(text).sliced(start, end - start);
        } else {
            qsizetype since = 0;
            for (qsizetype i = start; i < end; ++i) {
                // A run of 45 plain characters gets breaks after the 20th and the 40th. If the
                // 21st is a mark, the break waits until after it and the count restarts there.
                if (since >= piece && !joinsThePrevious(text.at(i))) {
                    out += zeroWidthSpace;
                    since = 0;
                }
                out += text.at(i);
                ++since;
            }
        }
        while (end < text.size() && text.at(end).isSpace()) out += text.at(end++);
        start = end;
    }
    return out;
}

}  // namespace kivo::WrappableText
