/*
 * Checks which windows are offered as recording sources and in what order, by passing made-up
 * window lists to offeredWindows and comparing the IDs that come back.
 */
#include <gtest/gtest.h>

#include "AppFakes.h"
#include "app/SourceCatalog.h"

using namespace kivo;

namespace {
using test::window;
std::vector<uint32_t> ids(const std::vector<WindowInfo>& list) {
    std::vector<uint32_t> out;
    for (const auto& w : list) out.push_back(w.id);
    return out;
}
}  // namespace

TEST(WindowList, OffersOrdinaryTitledWindowsLargerThan120By80ThatAreNotOurs) {
    const int64_t own = 42;
    const std::vector<WindowInfo> all{
        window(1, 121, 81, "ok"),
        window(2, 120, 200, "exactly 120 wide"),
        window(3, 200, 80, "exactly 80 high"),
        window(4, 500, 500, ""),
        window(6, 500, 500, "ours", "KIVO", own),
        window(7, 500, 500, "a dock", "Panel", 7, 1),
        window(8, 500, 500, "unknown process", "", 0),
    };
    // Both size limits are exclusive. Window 8 stays although its process is unknown, and comes
    // first because its owner name is empty.
    EXPECT_EQ(ids(offeredWindows(all, own)), (std::vector<uint32_t>{8, 1}));
}

TEST(WindowList, SortedByOwnerNameInByteOrder) {
    const std::vector<WindowInfo> all{
        window(1, 500, 500, "t", "C"), window(2, 500, 500, "t", "b"), window(3, 500, 500, "t", "A"),
        window(4, 500, 500, "t", ""),  window(5, 500, 500, "t", "B"),
    };
    // Capitals sort before small letters in byte order, so "b" follows "C"; the empty name leads.
    EXPECT_EQ(ids(offeredWindows(all, 1)), (std::vector<uint32_t>{4, 3, 5, 1, 2}));
}
