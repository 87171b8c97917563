/*
 * Checks the free-space floor asked before a take and what each tick does during one. The test
 * calls tick itself, so no timer is involved, and the fake disk is given a pointer to a local
 * variable that the test changes between ticks. The watch acts through three callbacks: is a take
 * running, show a toast, stop the take.
 */
#include <gtest/gtest.h>

#include "doubles/FakeDiskSpace.h"
#include "take/DiskSpaceWatch.h"

using namespace kivo;

TEST(DiskSpaceWatch, AsksBeforeATakeOnlyBelowTwoBillionBytes) {
    EXPECT_TRUE(DiskSpaceWatch::enoughToStart(std::nullopt));
    EXPECT_TRUE(DiskSpaceWatch::enoughToStart(2'000'000'000));
    EXPECT_FALSE(DiskSpaceWatch::enoughToStart(1'999'999'999));
    EXPECT_FALSE(DiskSpaceWatch::enoughToStart(0));
}

TEST(DiskSpaceWatch, WarnsOnceThenStopsBeforeTheDiskIsFull) {
    std::optional<int64_t> free = 1'500'000'000;
    test::FakeDiskSpace space(&free);
    bool running = true;
    std::vector<QString> toasts;
    int stops = 0;
    QString onceSaved;
    DiskSpaceWatch watch(space, "/library",
                         {[&] { return running; }, [&](const QString& t) { toasts.push_back(t); },
                          [&](const QString& text) {
                              ++stops;
                              onceSaved = text;
                          }});
    struct Step {
        std::optional<int64_t> free;
        size_t toasts;
        int stops;
    };
    const Step steps[] = {
        {1'500'000'000, 0, 0}, {std::nullopt, 0, 0},  // unreadable counts as enough
        {1'000'000'000, 0, 0}, {999'999'999, 1, 0},
        {1'200'000'000, 1, 0}, {900'000'000, 1, 0},  // no second warning in the same take
        {300'000'000, 1, 0},   {299'999'999, 1, 1},  // nothing says saved while the stop runs
    };
    // The steps share one watch, so their order matters and the expected counts are running
    // totals. Both limits are strict: 1,000,000,000 bytes is still quiet and 999,999,999 warns;
    // 300,000,000 goes on and 299,999,999 stops.
    for (const Step& step : steps) {
        free = step.free;
        watch.tick();
        EXPECT_EQ(toasts.size(), step.toasts) << step.free.value_or(-1);
        EXPECT_EQ(stops, step.stops) << step.free.value_or(-1);
    }
    EXPECT_TRUE(toasts[0].startsWith("Low disk space: ")) << toasts[0].toStdString();
    EXPECT_TRUE(toasts[0].endsWith(" left"));
    // This text goes to the stop callback instead of the toast one, which is why the toast count
    // stays at 1 in the last step.
    EXPECT_EQ(onceSaved, QString::fromUtf8("Disk full — recording stopped and saved"));
}

TEST(DiskSpaceWatch, DoesNothingOutsideARunningTake) {
    // One byte is below both limits, so only the false answer about a running take keeps the two
    // callbacks from being called.
    std::optional<int64_t> free = 1;
    test::FakeDiskSpace space(&free);
    int calls = 0;
    DiskSpaceWatch watch(space, "/library",
                         {[] { return false; }, [&](const QString&) { ++calls; }, [&](const QString&) { ++calls; }});
    watch.tick();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(watch.warned());
}

TEST(DiskSpaceWatch, ThresholdsAtTheStatedBytes) {
    // A new watch (a new take) may warn again.
    std::optional<int64_t> free = 999'999'999;
    test::FakeDiskSpace space(&free);
    int toasts = 0;
    for (int take = 0; take < 2; ++take) {
        // Built inside the loop, as the memory of having warned belongs to the watch; one shared
        // by both rounds would give a single toast.
        DiskSpaceWatch watch(space, "/library",
                             {[] { return true; }, [&](const QString&) { ++toasts; }, [](const QString&) {}});
        watch.tick();
        EXPECT_TRUE(watch.warned());
    }
    EXPECT_EQ(toasts, 2);
}
