/*
 * Draws a square mark of fixed side: the shared icon pixmap scaled to the widget when it loaded,
 * otherwise a shape whose corner radius and dot are fractions of the side.
 */
#include "ui/LogoMark.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/Brand.h"

namespace kivo {

LogoMark::LogoMark(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
}

const QPixmap& LogoMark::appIcon() {
    // Built on the first call, which must come after the QGuiApplication exists, since a QPixmap
    // needs one.
    static const QPixmap icon(QStringLiteral(":/AppIcon.png"));
    return icon;
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, size_, size_);
    if (!appIcon().isNull()) {
        p.drawPixmap(r, appIcon(), QRectF(appIcon().rect()));
        return;
    }
    QPainterPath square;
    square.addRoundedRect(r, cornerRadius(size_), cornerRadius(size_));
    p.fillPath(square, Brand::blue());
    const double d = dotDiameter(size_);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::yellow());
    // At size 100 the dot is 42 wide and starts at 50 - 21 = 29.
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

}  // namespace kivo
