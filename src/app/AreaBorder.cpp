#include "app/AreaBorder.h"

#include <QBitmap>
#include <QPainter>

#include "app/FloatingWindow.h"
#include "ui/Brand.h"

namespace kivo {

namespace {
class DashedFrame : public QWidget {
public:
    // Without a compositing manager the X server paints a see-through window
    // black: the window is then shaped to the dashes, so the area inside
    // and the gaps show what lies under them. The same drawing makes the
    // shape, pixel for pixel (neither is antialiased).
    void setShaped(bool shaped) {
        if (!shaped) {
            clearMask();
            return;
        }
        QBitmap shape(size());
        shape.fill(Qt::color0);
        QPainter p(&shape);
        drawFrame(p, Qt::color1);
        p.end();
        setMask(shape);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawFrame(p, Brand::nsYellow());
    }

private:
    void drawFrame(QPainter& p, const QColor& colour) const {
        QPen pen(colour, 2);
        pen.setDashPattern({4, 2.5});  // in line widths: 8 drawn, 5 left out
        p.setPen(pen);
        // Inset by 1 so that the line lies wholly inside the window.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};
}  // namespace

AreaBorder::AreaBorder() = default;
AreaBorder::~AreaBorder() = default;

QRect AreaBorder::globalRect(const AreaSelection& area, const QRect& displayGeometry) {
    return QRect(displayGeometry.x() + static_cast<int>(area.x), displayGeometry.y() + static_cast<int>(area.y),
                 static_cast<int>(area.width), static_cast<int>(area.height));
}

void AreaBorder::show(const QRect& area) {
    if (!panel_) {
        panel_ = std::make_unique<DashedFrame>();
        FloatingWindow::configure(
            panel_.get(),
            {.transparentForInput = true, .bypassWindowManager = true, .level = FloatingWindow::Level::status});
    }
    panel_->setGeometry(frameFor(area));
    // Asked at each show: a compositing manager may have started or stopped.
    static_cast<DashedFrame*>(panel_.get())->setShaped(!FloatingWindow::screenIsComposited());
    panel_->update();
    FloatingWindow::orderFront(panel_.get());
}

void AreaBorder::hide() {
    if (panel_) panel_->hide();
}

std::optional<uint32_t> AreaBorder::windowID() const {
    if (!panel_) return std::nullopt;
    return FloatingWindow::xWindowID(panel_.get());
}

}  // namespace kivo
