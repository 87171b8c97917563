/*
 * Checks the drawn bubble masks, outlines and click pictures, and the LruCache container on its
 * own. The shape cache outlives a single test, so tests that look at its contents clear it first.
 * Equal QImage cache keys show that the same stored picture came back, where comparing pixels
 * would also accept a redrawn one.
 */
#include "render/Shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/LruCache.h"

using namespace kivo;

TEST(Shapes, MasksShareAKeyByWholePixels) {
    Shapes::clearCache();
    const QImage first = Shapes::mask(BubbleShape::circle, {199.6, 199.6});
    // 199.2 must go up to 200 as well; rounding to the nearest pixel would give 199 and a second
    // entry.
    const QImage second = Shapes::mask(BubbleShape::circle, {199.2, 199.2});
    EXPECT_EQ(first.size(), QSize(200, 200));
    EXPECT_EQ(second.cacheKey(), first.cacheKey()) << "the first picture drawn serves both";
    EXPECT_EQ(first.pixelColor(100, 100).alpha(), 255);
    EXPECT_EQ(first.pixelColor(1, 1).alpha(), 0) << "outside the circle";
}

TEST(Shapes, CacheStaysBoundedWhileABubbleAnimates) {
    // The loop asks for 320 sizes, two pictures each, so a cache that never dropped entries would
    // hold 640.
    Shapes::clearCache();
    // A bubble shrinking pixel by pixel asks for a new mask and outline every frame.
    for (int size = 420; size > 100; --size) {
        Shapes::mask(BubbleShape::squircle, {double(size), double(size)});
        Shapes::border(BubbleShape::squircle, {double(size), double(size)}, "#FACC15");
    }
    EXPECT_LE(Shapes::cacheSize(), Shapes::cacheCapacity());
    const QImage recent = Shapes::mask(BubbleShape::squircle, {101, 101});
    EXPECT_EQ(Shapes::mask(BubbleShape::squircle, {101, 101}).cacheKey(), recent.cacheKey());
}

TEST(Shapes, NonFiniteSizeGivesATransparentPixelThatIsNotKept) {
    Shapes::clearCache();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QImage image = Shapes::mask(BubbleShape::circle, {nan, 10});
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // The count is exact only because the cache was cleared above.
    EXPECT_EQ(Shapes::cacheSize(), 0u);
    EXPECT_EQ(Shapes::border(BubbleShape::circle, {10, std::numeric_limits<double>::infinity()}, "#FFFFFF").size(),
              QSize(1, 1));
}

TEST(Shapes, OutlineStaysInsideTheShapeAndScalesWithHeight) {
    // Visible width max(2.5 % of the height, 3 px).
    const struct {
        // 2.5 % of 100 is 2.5, so the 3 pixel minimum applies; 2.5 % of 400 is 10.
        double side;
        int width;
    } rows[] = {{100, 3}, {400, 10}};
    for (const auto& row : rows) {
        const QImage border = Shapes::border(BubbleShape::square, {row.side, row.side}, "#FF0000");
        const int mid = int(row.side / 2);
        EXPECT_EQ(border.pixelColor(mid, 0), QColor(255, 0, 0)) << row.side;
        EXPECT_EQ(border.pixelColor(mid, row.width - 1).red(), 255) << row.side;
        // For side 400 rows 0 to 9 are coloured and row 11 is clear; row 10 is left unchecked for
        // a soft edge.
        EXPECT_EQ(border.pixelColor(mid, row.width + 1).alpha(), 0) << row.side;
        EXPECT_EQ(border.pixelColor(mid, int(row.side) - 1), QColor(255, 0, 0)) << "bottom edge " << row.side;
    }
}

TEST(Shapes, ClickPicturesFallBackToYellow) {
    for (const char* bad : {"", "#FC0", "yellow"}) {
        const QImage dot = Shapes::dot(bad);
        const QColor c = dot.pixelColor(128, 128);
        // 0.75 opacity, premultiplied storage read back unpremultiplied.
        EXPECT_NEAR(c.red(), 255, 2) << bad;
        // Qt's own yellow has green 255, so 204 shows that the name was not looked up as a colour.
        EXPECT_NEAR(c.green(), 204, 2) << bad;
        EXPECT_NEAR(c.blue(), 0, 2) << bad;
        // 0.75 of 255 is 191.25; the tolerance covers rounding in premultiplied storage.
        EXPECT_NEAR(c.alpha(), 191, 2) << bad;
    }
    const QImage ring = Shapes::ring("#00FF00");
    EXPECT_EQ(ring.size(), QSize(256, 256));
    EXPECT_EQ(ring.pixelColor(128, 18), QColor(0, 255, 0)) << "the stroke";
    EXPECT_NEAR(ring.pixelColor(128, 128).alpha(), 56, 2) << "the faint fill";
    EXPECT_EQ(ring.pixelColor(1, 1).alpha(), 0);
}

TEST(LruCache, DropsTheLeastRecentlyUsedByCountAndCost) {
    LruCache<int> cache(3, 100);
    cache.put("a", 1, 10);
    cache.put("b", 2, 10);
    cache.put("c", 3, 10);
    EXPECT_EQ(cache.get("a"), 1);  // now the most recent
    // A fourth entry exceeds the count of three; reading a made b the oldest, so b goes.
    cache.put("d", 4, 10);
    EXPECT_FALSE(cache.get("b"));
    EXPECT_EQ(cache.get("c"), 3);
    // Now a is the oldest, then d, then c. Dropping a meets the count but leaves a cost of 110, so
    // d goes too, and c with big make exactly 100.
    cache.put("big", 5, 90);  // pushes out by cost
    EXPECT_LE(cache.cost(), 100u);
    EXPECT_EQ(cache.get("big"), 5);
    cache.put("huge", 6, 101);
    EXPECT_FALSE(cache.get("huge")) << "more than the whole budget is not kept";
    cache.put("big", 7, 5);
    EXPECT_EQ(cache.get("big"), 7) << "a new value replaces the old one";
}
