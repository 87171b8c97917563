#pragma once

#include <optional>
#include <utility>

#include "editor/ProjectEdits.h"

namespace kivo {

// The press, drag and release of a timeline item's edge handles, shared by
// zoom chips and clips: which edge a press takes, the 1 px before a drag
// starts, and the item's edges as they were when it began.
class EdgeDrag {
public:
    using Edge = ProjectEdits::Edge;

    // The edge whose handle zone (reaching `zone` px in from each end of an
    // item `width` wide) holds x; the nearer one where the zones overlap.
    static std::optional<Edge> edgeAt(double x, double width, double zone);

    // `x` in the item's parent, so moving the item during the drag doesn't
    // move the reference.
    void press(std::optional<Edge> edge, double x);
    // The distance in px since the press, once a handle drag has started;
    // nothing otherwise. `edges` gives the item's (start, end) now, kept from
    // the first movement on as the drag's origin.
    std::optional<double> move(double x, std::pair<double, double> edges);
    // Ends the press; true when it was a drag rather than a click.
    bool release();

    std::optional<Edge> edge() const { return edge_; }
    const std::optional<std::pair<double, double>>& origin() const { return origin_; }

private:
    std::optional<Edge> edge_;
    std::optional<std::pair<double, double>> origin_;  // empty between drags
    double pressX_ = 0;
    bool dragging_ = false;
};

}  // namespace kivo
