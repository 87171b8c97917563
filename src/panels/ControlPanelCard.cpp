/*
 * Stacks a small title over the given widget and paints a rounded tint behind both. The layout
 * makes the card their parent, so the card owns the content it is handed and deletes it with
 * itself.
 */
#include "panels/ControlPanelCard.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

ControlPanelCard::ControlPanelCard(const QString& title, QWidget* content, const char* name) {
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* t = new QLabel(title);
    t->setFont(TextStyle::font(11, QFont::Medium));
    t->setProperty("kivoSecondary", true);
    column->addWidget(t);
    column->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ControlPanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    // The tint comes from the current palette at each paint, so no stored colour can go stale.
    p.fillPath(path, Brand::withAlpha(Brand::primary(palette()), 0.04));
}

}  // namespace kivo
