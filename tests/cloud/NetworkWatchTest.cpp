// The rtnetlink watch of this machine: it reports once soon after it starts,
// from its own thread, and stops cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "doubles/WaitUntil.h"
#include "platform/NetworkWatch.h"

using namespace kivo;

TEST(NetworkWatch, ReportsTheCurrentStateOnceAfterStartFromItsOwnThread) {
    std::atomic<int> reports{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    {
        auto watch = makeNetworkWatch();
        watch->start([&](bool) {
            if (std::this_thread::get_id() == caller) onCaller = true;
            ++reports;
        });
        ASSERT_TRUE(test::waitUntil([&] { return reports.load() >= 1; }, 10));
    }  // destroying the watch ends its thread; no report comes after
    const int seen = reports.load();
    test::waitUntil([] { return false; }, 0.1);
    EXPECT_EQ(reports.load(), seen);
    EXPECT_FALSE(onCaller);
}
