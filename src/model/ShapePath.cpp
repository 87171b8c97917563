/*
 * Builds outlines from moves, lines, cubic curves and closes, with circular arcs approximated by
 * cubics. Rectangles and ellipses are added as closed subpaths of their own, while addArcTangent()
 * continues from the current point, which is worked out by replaying the elements. Flipping
 * returns a changed copy.
 */
#include "model/ShapePath.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {
constexpr double kKappa = 0.5522847498307936;  // cubic handle of a quarter circle

double length(QPointF p) {
    return std::hypot(p.x(), p.y());
}
}  // namespace

void ShapePath::addRoundedRect(const QRectF& r, double radius) {
    // Half the shorter side is the limit, so that neighbouring corners don't overlap: a 100 by 40
    // rectangle with radius 30 gets 20.
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    double x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
    if (rad <= 0) {
        moveTo({x0, y0});
        lineTo({x1, y0});
        lineTo({x1, y1});
        lineTo({x0, y1});
        close();
        return;
    }
    double k = rad * kKappa;
    moveTo({x0 + rad, y0});
    lineTo({x1 - rad, y0});
    // cubicTo() takes the end point first and then the two control points, unlike QPainterPath,
    // which takes the end point last.
    cubicTo({x1, y0 + rad}, {x1 - rad + k, y0}, {x1, y0 + rad - k});
    lineTo({x1, y1 - rad});
    cubicTo({x1 - rad, y1}, {x1, y1 - rad + k}, {x1 - rad + k, y1});
    lineTo({x0 + rad, y1});
    cubicTo({x0, y1 - rad}, {x0 + rad - k, y1}, {x0, y1 - rad + k});
    lineTo({x0, y0 + rad});
    cubicTo({x0 + rad, y0}, {x0, y0 + rad - k}, {x0 + rad - k, y0});
    close();
}

void ShapePath::addEllipse(const QRectF& r) {
    double cx = r.center().x(), cy = r.center().y();
    double rx = r.width() / 2, ry = r.height() / 2;
    double kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the rightmost point and returns to it in four quarter curves, the first towards
    // larger y.
    moveTo({cx + rx, cy});
    cubicTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    cubicTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    cubicTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    cubicTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    close();
}

void ShapePath::addArcTangent(QPointF corner, QPointF next, double radius) {
    QPointF from = currentPoint();
    QPointF a = from - corner, b = next - corner;
    double la = length(a), lb = length(b);
    // A leg of zero length has no direction and would divide by zero below, so the corner stays
    // sharp.
    if (la <= 0 || lb <= 0 || radius <= 0) {
        lineTo(corner);
        return;
    }
    QPointF u1 = a / la, u2 = b / lb;
    // Rounding can push the product just past 1, where acos() would give NaN.
    double cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    double theta = std::acos(cosTheta);  // angle between the two legs
    // At angle 0 the tangent below would be zero and a divisor; at 180 degrees the legs form a
    // straight line with nothing to round.
    if (theta < 1e-9 || std::fabs(theta - M_PI) < 1e-9) {
        lineTo(corner);
        return;
    }
    // For a right angle and radius 10, d is 10 / tan(45°) = 10 and the handle about 5.52, the same
    // ratio as kKappa.
    double d = radius / std::tan(theta / 2);  // corner to tangent points
    QPointF t1 = corner + u1 * d, t2 = corner + u2 * d;
    double sweep = M_PI - theta;
    double handle = 4.0 / 3.0 * std::tan(sweep / 4) * radius;
    lineTo(t1);
    cubicTo(t2, t1 - u1 * handle, t2 - u2 * handle);
}

ShapePath ShapePath::flippedVertically(double height) const {
    ShapePath out = *this;
    // With height 100, a point at y = 30 moves to 70; control points have to move too, or the
    // curves would bend wrongly.
    auto flip = [height](QPointF& p) { p.setY(height - p.y()); };
    for (auto& e : out.elements) {
        if (e.op == Element::Op::close) continue;
        flip(e.to);
        if (e.op == Element::Op::cubic) {
            flip(e.c1);
            flip(e.c2);
        }
    }
    return out;
}

QPointF ShapePath::currentPoint() const {
    QPointF start, current;
    for (const auto& e : elements) {
        // A close goes back to where its subpath began, so the last move is remembered. An empty
        // path gives (0, 0).
        if (e.op == Element::Op::move)
            start = current = e.to;
        else if (e.op == Element::Op::close)
            current = start;
        else
            current = e.to;
    }
    return current;
}

// Curves add only their end points, so an ellipse gives five points, the last equal to the first.
std::vector<QPointF> ShapePath::points() const {
    std::vector<QPointF> out;
    for (const auto& e : elements)
        if (e.op != Element::Op::close) out.push_back(e.to);
    return out;
}

}  // namespace kivo
