/*
 * Checks contentRect, which fits a source into the padded canvas or a given area, centred and in
 * whole pixels, against a table of worked rectangles.
 */
#include "render/FrameRenderer.h"

#include <gtest/gtest.h>

using kivo::FrameRenderer::contentRect;

TEST(FrameRenderer, ContentRectFitsTheSourceInsideThePadding) {
    struct Row {
        const char* what;
        QSizeF canvas, source;
        double padding;
        std::optional<QRectF> area;
        QRectF expected;
    };
    // Padding is a share of the canvas's short side: 1080 x 1920 at 0.1 is inset by 108, leaving
    // 864 x 1704. A 16:9 source is then 486 high and starts at 108 + (1704 - 486) / 2 = 717.
    const Row rows[] = {
        // 86.4 px inset; height-limited fit of a 3024 x 1964 source: the height
        // rounds to 907 and is centred as such, 540 - 453.5 = 86.5 -> 87.
        {"wide canvas, padded", {1920, 1080}, {3024, 1964}, 0.08, {}, {262, 87, 1397, 907}},
        {"no padding, same aspect", {1920, 1080}, {1920, 1080}, 0, {}, {0, 0, 1920, 1080}},
        {"tall canvas, width-limited", {1080, 1920}, {1920, 1080}, 0.1, {}, {108, 717, 864, 486}},
        {"empty source keeps the inset area", {1000, 500}, {0, 0}, 0.1, {}, {50, 50, 900, 400}},
        {"an area is fitted instead of the canvas",
         {1000, 1000},
         {100, 100},
         0,
         QRectF(100, 200, 400, 200),
         {200, 200, 200, 200}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(contentRect(row.canvas, row.source, row.padding, row.area), row.expected) << row.what;
}
