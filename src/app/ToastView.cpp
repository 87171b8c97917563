/*
 * Paints the toast by clearing the widget, filling a rounded shape and drawing one line of text
 * over it.
 */
#include "app/ToastView.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/TextStyle.h"

namespace kivo {

QFont ToastView::textFont() {
    return TextStyle::font(13, QFont::Medium);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces pixels; blending a transparent colour over them would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), 19, 19);
    p.fillPath(pill, QColor(30, 30, 30, 225));
    p.setFont(textFont());
    p.setPen(Qt::white);
    // Only the left side is inset: at width 200 the text area runs from 18 to 200.
    p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace kivo
