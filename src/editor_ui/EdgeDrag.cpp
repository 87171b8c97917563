/*
 * Turns pointer positions into an edge drag: press stores the edge and starting x, move measures
 * from there, and release clears everything but that x.
 */
#include "editor_ui/EdgeDrag.h"

#include <cmath>

namespace kivo {

std::optional<EdgeDrag::Edge> EdgeDrag::edgeAt(double x, double width, double zone) {
    const bool leading = x <= zone;
    const bool trailing = x >= width - zone;
    // A 10 px item with 8 px zones overlaps from 2 to 8; its exact middle, 5, counts as trailing.
    if (leading && trailing) return x < width / 2 ? Edge::leading : Edge::trailing;
    if (leading) return Edge::leading;
    if (trailing) return Edge::trailing;
    return std::nullopt;
}

void EdgeDrag::press(std::optional<Edge> edge, double x) {
    edge_ = edge;
    pressX_ = x;
    dragging_ = false;
    origin_.reset();
}

std::optional<double> EdgeDrag::move(double x, std::pair<double, double> edges) {
    if (!edge_) return std::nullopt;
    const double dx = x - pressX_;
    // Tested only until the drag starts: moving back to the press point then gives 0, not nothing.
    if (!dragging_ && std::abs(dx) < 1) return std::nullopt;
    dragging_ = true;
    if (!origin_) origin_ = edges;
    return dx;
}

bool EdgeDrag::release() {
    const bool wasDrag = dragging_;
    edge_.reset();
    origin_.reset();
    dragging_ = false;
    return wasDrag;
}

}  // namespace kivo
