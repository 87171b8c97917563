/*
 * Gives each bubble shape its text name, label, frame size and outline. The outline builders work
 * in fractions of the target rectangle, so one description serves every size. fitted takes the
 * proportions from frameSize, scales and centres them in the given area and passes the resulting
 * rectangle to path, which picks the builder.
 */
#include "model/BubbleShape.h"

#include <array>
#include <cmath>

namespace kivo {

namespace {
// Indexed by the enum's value, and the index is cast back to the enum when reading, so the order
// here must be that of the enumerators.
constexpr std::array<std::string_view, 8> kNames{"circle", "square",   "squircle", "roundedRect",
                                                 "wide",   "portrait", "hexagon",  "heart"};

double whole(double v) {
    return std::round(v);
}  // halves away from zero

void addSquircle(ShapePath& p, const QRectF& r) {
    auto point = [&](int i) {
        double theta = double(i) / 120.0 * 2 * M_PI;
        double c = std::cos(theta), s = std::sin(theta);
        // The signs are taken out and put back because pow of a negative base with a fractional
        // exponent is NaN. The exponent 0.4 pushes the curve towards the corners: at 45 degrees x
        // lies at about 0.94 of the width, against 0.85 for an ellipse.
        double sx = (c > 0) - (c < 0), sy = (s > 0) - (s < 0);
        return QPointF(r.x() + (sx * std::pow(std::fabs(c), 0.4) * 0.5 + 0.5) * r.width(),
                       r.y() + (sy * std::pow(std::fabs(s), 0.4) * 0.5 + 0.5) * r.height());
    };
    p.moveTo(point(0));
    // 120 straight steps of 3 degrees; the last one returns to the starting point.
    for (int i = 1; i <= 120; ++i) p.lineTo(point(i));
    p.close();
}

void addHexagon(ShapePath& p, const QRectF& rect) {
    double x0 = rect.x(), y0 = rect.y(), w = rect.width(), h = rect.height();
    std::array<QPointF, 6> v{QPointF(x0 + w / 2, y0),     QPointF(x0 + w, y0 + h / 4), QPointF(x0 + w, y0 + 3 * h / 4),
                             QPointF(x0 + w / 2, y0 + h), QPointF(x0, y0 + 3 * h / 4), QPointF(x0, y0 + h / 4)};
    double r = 0.06 * std::min(w, h);
    // Starts in the middle of an edge, so that the corner at v[0] can be rounded like the others.
    // Each arc rounds v[i] towards the next corner, with the index wrapping from 5 to 0.
    p.moveTo((v[5] + v[0]) / 2);
    for (int i = 0; i < 6; ++i) p.addArcTangent(v[i], v[(i + 1) % 6], r);
    p.close();
}

void addHeart(ShapePath& p, const QRectF& r) {
    auto at = [&](double a, double b) { return QPointF(r.x() + a * r.width(), r.y() + b * r.height()); };
    p.moveTo(at(0.5, 0.96));
    // The end point comes first, then the two control points. The first three curves draw the left
    // half and the last three mirror it (a becomes 1 - a), so a change to one half needs its
    // counterpart in the other.
    p.cubicTo(at(0, 0.31), at(0.16, 0.73), at(0, 0.52));
    p.cubicTo(at(0.28, 0.03), at(0, 0.13), at(0.13, 0.03));
    p.cubicTo(at(0.5, 0.18), at(0.38, 0.03), at(0.46, 0.09));
    p.cubicTo(at(0.72, 0.03), at(0.54, 0.09), at(0.62, 0.03));
    p.cubicTo(at(1, 0.31), at(0.87, 0.03), at(1, 0.13));
    p.cubicTo(at(0.5, 0.96), at(1, 0.52), at(0.84, 0.73));
    p.close();
}
}  // namespace

const std::vector<BubbleShape>& allBubbleShapes() {
    static const std::vector<BubbleShape> all{BubbleShape::circle,      BubbleShape::square, BubbleShape::squircle,
                                              BubbleShape::roundedRect, BubbleShape::wide,   BubbleShape::portrait,
                                              BubbleShape::hexagon,     BubbleShape::heart};
    return all;
}

std::string_view toString(BubbleShape shape) {
    // No range check: the shape must be one of the enumerators.
    return kNames[size_t(shape)];
}

std::optional<BubbleShape> bubbleShapeFromString(std::string_view text) {
    // The match is exact, so "Circle" with a capital finds nothing.
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return BubbleShape(i);
    return std::nullopt;
}

namespace BubbleShapes {

std::string_view label(BubbleShape shape) {
    switch (shape) {
        case BubbleShape::circle:
            return "Circle";
        case BubbleShape::square:
            return "Square";
        case BubbleShape::squircle:
            return "Squircle";
        case BubbleShape::roundedRect:
            return "Rounded (4:3)";
        case BubbleShape::wide:
            return "Wide (16:9)";
        case BubbleShape::portrait:
            return "Portrait (9:16)";
        case BubbleShape::hexagon:
            return "Hexagon";
        case BubbleShape::heart:
            return "Heart";
    }
    return {};
}

// Widths follow from h and are rounded to whole numbers. For h = 100: roundedRect is 133 x 100,
// wide 178 x 100 and hexagon 90 x 100. The portrait shape is also made 1.4 times as tall, giving
// 79 x 140.
QSizeF frameSize(BubbleShape shape, double h) {
    switch (shape) {
        case BubbleShape::circle:
        case BubbleShape::square:
        case BubbleShape::squircle:
        case BubbleShape::heart:
            return {h, h};
        case BubbleShape::roundedRect:
            return {whole(4 * h / 3), h};
        case BubbleShape::wide:
            return {whole(16 * h / 9), h};
        case BubbleShape::portrait:
            return {whole(9 * 1.4 * h / 16), whole(1.4 * h)};
        case BubbleShape::hexagon:
            return {whole(0.9 * h), h};
    }
    return {h, h};
}

ShapePath path(BubbleShape shape, const QRectF& in) {
    ShapePath p;
    // Corner radii follow the shorter side: in a 200 x 100 rectangle the factor 0.12 gives 12.
    double s = std::min(in.width(), in.height());
    switch (shape) {
        case BubbleShape::circle:
            p.addEllipse(in);
            break;
        case BubbleShape::square:
            p.addRoundedRect(in, 0.04 * s);
            break;
        case BubbleShape::squircle:
            addSquircle(p, in);
            break;
        case BubbleShape::roundedRect:
        case BubbleShape::wide:
        case BubbleShape::portrait:
            p.addRoundedRect(in, 0.12 * s);
            break;
        case BubbleShape::hexagon:
            addHexagon(p, in);
            break;
        case BubbleShape::heart:
            addHeart(p, in);
            break;
    }
    return p;
}

ShapePath fitted(BubbleShape shape, const QRectF& in) {
    // A fixed height keeps the proportions the same for every target, including the rounding: wide
    // is 178 to 100 here, not exactly 16 to 9.
    QSizeF f = frameSize(shape, 100);
    // The smaller ratio makes the shape fit both ways. Wide in 356 x 300 gives min(2, 3) = 2, so
    // 356 x 200, centred with 50 free above and below.
    double k = std::min(in.width() / f.width(), in.height() / f.height());
    QSizeF size(f.width() * k, f.height() * k);
    QRectF r(in.center().x() - size.width() / 2, in.center().y() - size.height() / 2, size.width(), size.height());
    return path(shape, r);
}

}  // namespace BubbleShapes
}  // namespace kivo
