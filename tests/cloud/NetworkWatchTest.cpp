// The rtnetlink watch of this machine: it reports once soon after it starts,
// from its own thread, and stops cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "doubles/Wait.h"
#include "platform/NetworkWatch.h"

using namespace kivo;

TEST(NetworkWatch, ReportsTheCurrentStateOnceAfterStartFromItsOwnThread) {
    std::atomic<int> reports{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    // Owned by the handler: it dies with the handler, so once it is gone no
    // report can come any more.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> handlerAlive = token;
    {
        auto watch = makeNetworkWatch();
        watch->start([&, token = std::move(token)](bool) {
            if (std::this_thread::get_id() == caller) onCaller = true;
            ++reports;
        });
        ASSERT_TRUE(test::spinUntil([&] { return reports.load() >= 1; }, 10000));
    }
    // Destroying the watch ended its thread and let go of the handler.
    EXPECT_TRUE(handlerAlive.expired());
    EXPECT_FALSE(onCaller);
}
