#include "selftest/ShapesCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "model/CameraLook.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "render/ShapePainterPath.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {
constexpr LogScope shapesCheckLog("selftest shapes");
}  // namespace

namespace {
// The brand blue fills and the brand yellow outlines each shape.
const QColor kBlue(0x1D, 0x4E, 0xD8);
const QColor kYellow(0xFA, 0xCC, 0x15);

}  // namespace

bool shapes(const std::string& output) {
    QImage strip(2560, 320, QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull()) return false;
    strip.fill(Qt::white);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);

    bool passed = true;
    int i = 0;
    for (BubbleShape shape : allBubbleShapes()) {
        CameraLook look;
        look.shape = shape;
        QSizeF frame = look.frameSize();
        double w = frame.width(), h = frame.height();
        // The outline is in the bubble's y-up space.
        QPainterPath path = toPainterPath(look.outlinePath(QRectF(0, 0, w, h)));

        std::string size = std::to_string(int64_t(w)) + "×" + std::to_string(int64_t(h));
        passed &= check(path.contains(QPointF(w / 2, h / 2)),
                        std::string(BubbleShapes::label(shape)) + " " + size + ": center inside");
        passed &= check(!path.contains(QPointF(1, 1)) || shape == BubbleShape::square,
                        std::string(BubbleShapes::label(shape)) + ": corner outside (click falls through)");

        double s = std::min(1.0, 300 / std::max(w, h));
        double x = (320 - w * s) / 2 + 320 * i;
        double y = (320 - h * s) / 2;  // the cell is centred, so the same from either edge
        painter.save();
        painter.translate(x, y + h * s);
        painter.scale(s, -s);  // y-up outline onto the y-down strip
        painter.fillPath(path, kBlue);
        painter.strokePath(path, QPen(kYellow, 6));
        painter.restore();
        ++i;
    }
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!strip.save(&buffer, "PNG") || png.isEmpty()) return false;
    QFile file(QString::fromStdString(output));
    // A write error does not change the verdict.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        shapesCheckLog.warning("couldn't write " + output + ": " + file.errorString().toStdString());
    return passed;
}

}  // namespace kivo::SelfTest
