/*
 * Paints a check box whose title can take several lines, and reports sizes to match.
 * Height-for-width and painting both take the title's place from one helper that wraps it to a
 * given width, so the layout reserves the height the drawing needs. Sizes, text and state come
 * from the style, the font and the base class at each call; nothing is cached here.
 */
#include "editor_ui/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace kivo {

namespace {
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrappingCheckBox::indicator() const {
    return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
}

int WrappingCheckBox::textLeft() const {
    return indicator().width() + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QRect WrappingCheckBox::textRect(int width) const {
    // At least 1, so a widget narrower than the box still gives a usable rectangle. The height of
    // 1 << 16 leaves the wrapped text room to grow; only the measured height is kept.
    const int available = std::max(1, width - textLeft());
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, available, 1 << 16), textFlags, text());
    return {textLeft(), 0, available, needed.height()};
}

QSize WrappingCheckBox::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {textLeft() + metrics.horizontalAdvance(text()) + 1, std::max(indicator().height(), metrics.height())};
}

QSize WrappingCheckBox::minimumSizeHint() const {
    // Narrow down to the longest word.
    int word = 0;
    for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part));
    // The height is that of one line; heightForWidth() gives the real one once the width is known.
    return {textLeft() + word + 1, std::max(indicator().height(), fontMetrics().height())};
}

int WrappingCheckBox::heightForWidth(int width) const {
    return std::max(indicator().height(), textRect(width).height());
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The box lines up with the first line of the title.
    const QSize box = indicator();
    QStyleOptionButton boxOption = option;
    // Centred on one line of text: a 14 px box beside a 20 px line starts at y = 3. A box taller
    // than the line starts at 0.
    boxOption.rect = QRect(0, std::max(0, (fontMetrics().height() - box.height()) / 2), box.width(), box.height());
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, boxOption);
    const QRect title = textRect(width());
    painter.drawItemText(title, textFlags, option.palette, isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = title.adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace kivo
