/*
 * Replays a model outline's elements in order as calls on a Qt path, each one continuing from the
 * point where the last left off.
 */
#include "render/ShapePainterPath.h"

namespace kivo {

QPainterPath toPainterPath(const ShapePath& shape) {
    QPainterPath path;
    // A new QPainterPath fills odd-even, which would punch holes where parts overlap.
    path.setFillRule(Qt::WindingFill);
    using Op = ShapePath::Element::Op;
    for (const auto& e : shape.elements) {
        switch (e.op) {
            case Op::move:
                path.moveTo(e.to);
                break;
            case Op::line:
                path.lineTo(e.to);
                break;
            case Op::cubic:
                path.cubicTo(e.c1, e.c2, e.to);
                break;
            case Op::close:
                path.closeSubpath();
                break;
        }
    }
    return path;
}

}  // namespace kivo
