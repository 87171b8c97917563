#include "platform/linux/TickSchedule.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// At 60 ticks a second from 0: each row is a tick made (finished) at `now`,
// with the tick due next and the ticks skipped so far.
TEST(TickSchedule, TicksWhoseTimePassedAreSkippedAndCounted) {
    struct Row {
        const char* what;
        int64_t nowNs;
        int64_t dueNs;
        int64_t missed;
    };
    const Row rows[] = {
        {"tick 0 done early", 1'000'000, 16'666'666, 0},
        {"tick 1 done exactly when tick 2 is due", 33'333'333, 33'333'333, 0},
        {"tick 2 done a nanosecond after tick 3 was due", 50'000'001, 66'666'666, 1},
        {"tick 4 stalled past ticks 5 to 25", 416'666'667, 433'333'333, 22},
        {"tick 26 on time again", 440'000'000, 450'000'000, 22},
    };
    TickSchedule ticks(0, 60);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ticks.next(row.nowNs), row.dueNs);
        EXPECT_EQ(ticks.missed(), row.missed);
    }
}

TEST(TickSchedule, CountsTicksNotTimeWhateverTheRate) {
    // Tick 0 taking just over two seconds costs every tick due in them.
    for (int fps : {1, 30, 60}) {
        SCOPED_TRACE(fps);
        TickSchedule ticks(5'000'000'000, fps);
        ticks.next(7'000'000'001);
        EXPECT_EQ(ticks.missed(), 2 * fps);
    }
    // A rate below one counts as one a second.
    TickSchedule slow(0, 0);
    EXPECT_EQ(slow.next(0), 1'000'000'000);
}

}  // namespace
}  // namespace kivo
