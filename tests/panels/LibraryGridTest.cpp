#include <gtest/gtest.h>

#include <QScrollBar>

#include "doubles/TempDir.h"
#include "library/ThumbnailCache.h"
#include "panels/LibraryGrid.h"
#include "panels/RecordingCard.h"

namespace kivo {
namespace {

TEST(LibraryGrid, ColumnsAdaptToTheWidth) {
    struct Case {
        int width, columns, columnWidth, left;
    };
    // Inside: width - 40. Columns of at least 230, 18 apart, at most 320.
    const std::vector<Case> cases = {
        {1000, 3, 308, 20},                   // 960: three of 308
        {800, 3, 241, 20},                    // 760: (760 - 36) / 3
        {780, 3, 234, 21},                    // 740: (740 - 36) / 3 = 234.67, the odd pixel split either side
        {740, 2, 320, 41},                    // 700: two would be 341, capped at 320, centred
        {518, 2, 230, 20},                    // 478: exactly two of the minimum
        {517, 1, 320, 20 + (477 - 320) / 2},  // 477: one column, capped and centred
        {200, 1, 160, 20},                    // narrower than one column: what is left
        {2000, 7, 264, 22},                   // 1960: seven of (1960 - 108) / 7 = 264.57
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const LibraryGrid::Metrics m = LibraryGrid::metrics(c.width);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_EQ(m.columnWidth, c.columnWidth);
        EXPECT_EQ(m.left, c.left);
        // Never wider than the window's inside; cells never overlap.
        EXPECT_LE(m.left + m.columns * m.columnWidth + (m.columns - 1) * LibraryGrid::spacing,
                  std::max(c.width - LibraryGrid::padding, m.left + m.columnWidth));
        EXPECT_GE(m.columnWidth, std::min(LibraryGrid::minimumColumn, c.width - 40));
        EXPECT_LE(m.columnWidth, LibraryGrid::maximumColumn);
        EXPECT_EQ(m.rowHeight, RecordingCard::heightFor(m.columnWidth));
    }
}

TEST(LibraryGrid, RowsCellsAndVisibleRange) {
    const LibraryGrid::Metrics m = LibraryGrid::metrics(1000);  // 3 columns, rows of 193 + 92
    const int pitch = m.rowHeight + LibraryGrid::spacing;
    EXPECT_EQ(LibraryGrid::rowCount(0, 3), 0);
    EXPECT_EQ(LibraryGrid::rowCount(7, 3), 3);
    EXPECT_EQ(LibraryGrid::contentHeight(0, m), 0);
    EXPECT_EQ(LibraryGrid::contentHeight(7, m), 40 + 3 * m.rowHeight + 2 * LibraryGrid::spacing);
    EXPECT_EQ(LibraryGrid::cellRect(4, m), QRect(m.left + m.columnWidth + 18, 20 + pitch, m.columnWidth, m.rowHeight));

    // Newest first, left to right, then down.
    EXPECT_LT(LibraryGrid::cellRect(0, m).x(), LibraryGrid::cellRect(1, m).x());
    EXPECT_GT(LibraryGrid::cellRect(3, m).y(), LibraryGrid::cellRect(2, m).y());

    struct Case {
        int top, height, items, first, last;
    };
    const std::vector<Case> cases = {
        {0, 600, 500, 0, 3 * 3},                // rows 0 and 1 in view, one more below
        {pitch * 10, 600, 500, 3 * 8, 3 * 13},  // rows 9 to 11 in view, one more either side
        {0, 600, 4, 0, 4},                      // fewer than a screen
        {0, 600, 0, 0, 0},
        {0, 0, 10, 0, 0},
        {LibraryGrid::contentHeight(500, m) - 600, 600, 500, 3 * 164, 500},  // at the end: rows 165, 166 and one above
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        EXPECT_EQ(LibraryGrid::visibleItems(c.top, c.height, c.items, m), std::make_pair(c.first, c.last));
    }
}

std::vector<Recording> recordings(const std::filesystem::path& folder, int n) {
    std::vector<Recording> out;
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0));
    for (int i = 0; i < n; ++i)
        out.push_back({folder / ("KIVO " + std::to_string(n - i) + ".mp4"), start.addSecs(n - i), 1000});
    return out;
}

TEST(LibraryGrid, MakesOnlyTheCardsInViewForALargeLibrary) {
    test::TempDir dir;
    ThumbnailCache cache(dir / "cache");  // the movies don't exist: every load comes back empty
    LibraryGrid grid(cache, nullptr);
    grid.resize(1000, 640);
    grid.show();
    grid.setItems(recordings(dir.path(), 500));

    auto cards = grid.cards();
    ASSERT_FALSE(cards.empty());
    EXPECT_LE(cards.size(), 15u);  // at most five rows of three
    EXPECT_EQ(cards.front()->recording().url.filename(), "KIVO 500.mp4");
    EXPECT_EQ(cards.front()->geometry().topLeft(), QPoint(20, 20));

    // Scrolling to the end drops the first cards and makes the last ones.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    cards = grid.cards();
    ASSERT_FALSE(cards.empty());
    EXPECT_LE(cards.size(), 15u);
    EXPECT_EQ(cards.back()->recording().url.filename(), "KIVO 1.mp4");
    EXPECT_LE(cards.back()->geometry().bottom(), grid.viewport()->height() - LibraryGrid::padding);

    // A shorter list takes the scroll range with it.
    grid.setItems(recordings(dir.path(), 2));
    EXPECT_EQ(grid.cards().size(), 2u);
    EXPECT_EQ(grid.verticalScrollBar()->maximum(), 0);
}

TEST(LibraryGrid, HeaderScrollsAboveTheCardsAndLeavesWithItsSpace) {
    test::TempDir dir;
    ThumbnailCache cache(dir / "cache");
    LibraryGrid grid(cache, nullptr);
    grid.resize(1000, 640);
    auto* header = new QWidget;
    header->setMinimumHeight(44);
    header->setMaximumHeight(44);
    grid.setHeader(header);
    grid.show();
    grid.setItems(recordings(dir.path(), 3));
    ASSERT_EQ(grid.cards().size(), 3u);
    EXPECT_EQ(header->geometry().top(), 20);
    const int withHeader = grid.cards().front()->geometry().top();
    EXPECT_GE(withHeader, 20 + 44 + 20);

    header->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.cards().front()->geometry().top(), 20);
}

}  // namespace
}  // namespace kivo
