/*
 * Paints a selectable tile with a caller-supplied drawing above a label, both in the same ink. The
 * tile doesn't change its own selection when clicked; its owner calls setSelected().
 */
#include "editor_ui/ChoiceTile.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

ChoiceTile::ChoiceTile(const QString& label, Glyph glyph, int glyphHeight, int labelPixels, int minimumHeight,
                       QWidget* parent)
    : QAbstractButton(parent),
      glyph_(std::move(glyph)),
      glyphHeight_(glyphHeight),
      labelPixels_(labelPixels),
      minimumHeight_(minimumHeight) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChoiceTile::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize ChoiceTile::sizeHint() const {
    return {60, minimumHeight_};
}

// Far narrower than the preferred 60 px, so a layout can squeeze tiles in a tight row, while the
// height stays put.
QSize ChoiceTile::minimumSizeHint() const {
    return {10, minimumHeight_};
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Brand::primary(palette());
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(back, selected_ ? Brand::withAlpha(Brand::blue(), 0.12) : Brand::withAlpha(primary, 0.04));
    const QColor ink = selected_ ? Brand::blue() : primary;

    QFont font = TextStyle::font(labelPixels_);
    QFontMetricsF metrics(font);
    // Shrinks the label down to 80 % when it doesn't fit.
    if (metrics.horizontalAdvance(text()) > width() - 4) {
        // The size is cut to a whole pixel, so 11 becomes 8, and kept at 1 or more because a font
        // needs a positive pixel size.
        font.setPixelSize(std::max(1, static_cast<int>(labelPixels_ * 0.8)));
        metrics = QFontMetricsF(font);
    }
    // Centres glyph, 4 px gap and label as one block: in a 64 px tile, a 24 px glyph and a 14 px
    // label total 42, so the block starts at 11.
    const double total = glyphHeight_ + 4 + metrics.height();
    const double top = (height() - total) / 2;
    // Calling an empty std::function would throw, so a tile without a drawing shows just its
    // label.
    if (glyph_) glyph_(painter, QRectF(0, top, width(), glyphHeight_), ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, top + glyphHeight_ + 4, width(), metrics.height()), Qt::AlignCenter, text());
}

}  // namespace kivo
