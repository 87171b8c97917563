#include <gtest/gtest.h>
#include <QDir>

#include "selftest/EventsCheck.h"
#include "selftest/SelfTest.h"

using namespace kivo;

TEST(EventsCheck, PassesAndLeavesADifferentEventsFileEachRun) {
    auto count = [] { return QDir(QDir::tempPath()).entryList({"events-*.json"}, QDir::Files).size(); };
    auto before = count();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(SelfTest::events());
    EXPECT_TRUE(SelfTest::events());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count() - before, 2);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 36);
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    const auto& groups = SelfTest::groups();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.name == "events"; }));
}
