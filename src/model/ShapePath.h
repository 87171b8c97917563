#pragma once

#include <QPointF>
#include <QRectF>

#include <vector>

namespace kivo {

// A closed outline as plain geometry (move, line, cubic, close), so the
// model can describe shapes without a drawing library. Whoever draws turns
// it into its own path type.
struct ShapePath {
    struct Element {
        enum class Op { move, line, cubic, close };
        Op op = Op::move;
        QPointF to;      // end point (unused for close)
        QPointF c1, c2;  // controls of a cubic

        friend bool operator==(const Element&, const Element&) = default;
    };

    std::vector<Element> elements;

    void moveTo(QPointF p) { elements.push_back({Element::Op::move, p, {}, {}}); }
    void lineTo(QPointF p) { elements.push_back({Element::Op::line, p, {}, {}}); }
    void cubicTo(QPointF to, QPointF c1, QPointF c2) { elements.push_back({Element::Op::cubic, to, c1, c2}); }
    void close() { elements.push_back({Element::Op::close, {}, {}, {}}); }

    // Appends a rounded rectangle (circular corners), or a plain one for r <= 0.
    void addRoundedRect(const QRectF& r, double radius);
    void addEllipse(const QRectF& r);
    // From the current point, a line to the tangent point and a circular arc
    // of the given radius that turns at `corner` toward `next`.
    void addArcTangent(QPointF corner, QPointF next, double radius);

    // Every point's y becomes height - y.
    ShapePath flippedVertically(double height) const;
    QPointF currentPoint() const;
    // The end points of every move and line (cubics: their end points).
    std::vector<QPointF> points() const;

    friend bool operator==(const ShapePath&, const ShapePath&) = default;
};

}  // namespace kivo
