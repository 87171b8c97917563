/*
 * Checks how a press near an item's edge picks that edge and becomes a drag, using plain numbers
 * for positions and edges, with no widget.
 */
#include <gtest/gtest.h>

#include "editor_ui/EdgeDrag.h"

using namespace kivo;
using Edge = EdgeDrag::Edge;

TEST(EdgeDrag, HandleZonesAndTheNearerEdgeOnNarrowItems) {
    struct Row {
        double x, width;
        std::optional<Edge> edge;
    };
    // With zones 14 wide, width 100 gives 0–14 and 86–100. On width 20 the zones overlap from 6 to
    // 14, and x = 10, equally far from both edges, goes to the trailing one.
    for (const Row& row : std::vector<Row>{
             {0, 100, Edge::leading},
             {14, 100, Edge::leading},
             {15, 100, std::nullopt},
             {85, 100, std::nullopt},
             {86, 100, Edge::trailing},
             {100, 100, Edge::trailing},
             {4, 20, Edge::leading},
             {16, 20, Edge::trailing},
             {10, 20, Edge::trailing},  // overlap: nearer
         }) {
        EXPECT_EQ(EdgeDrag::edgeAt(row.x, row.width, 14), row.edge) << row.x << " of " << row.width;
    }
}

TEST(EdgeDrag, StartsAfterOnePixelAndKeepsTheOriginalEdges) {
    EdgeDrag drag;
    drag.press(Edge::trailing, 100);
    EXPECT_FALSE(drag.move(100.5, {1, 5}));  // not yet a drag
    EXPECT_FALSE(drag.origin());
    EXPECT_EQ(drag.move(90, {1, 5}), -10);
    EXPECT_EQ(drag.move(80, {1, 4}), -20);               // measured from the press
    EXPECT_EQ(drag.origin(), std::make_pair(1.0, 5.0));  // edges when the drag began
    // True means a drag took place; the release also clears the kept edges.
    EXPECT_TRUE(drag.release());
    EXPECT_FALSE(drag.origin());

    drag.press(std::nullopt, 10);  // a press off the handles never drags
    EXPECT_FALSE(drag.move(50, {1, 5}));
    EXPECT_FALSE(drag.release());  // a click
}
