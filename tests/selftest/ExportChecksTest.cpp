/*
 * Checks the clips of exportEdit, the playing time expectedDuration works out from them and the
 * steps of progressStep, all by direct calls without exporting a movie.
 */
#include "selftest/ExportChecks.h"

#include <gtest/gtest.h>

#include "selftest/SyntheticLog.h"

namespace kivo::SelfTest {
namespace {

TEST(ExportChecks, TheEditCutsTwoSecondsAndDoublesTheSpeedOfOneClip) {
    EventLog log = syntheticLog();
    log.duration = 20;
    EditProject project = exportEdit(20, log);
    struct Clip {
        double start, end, speed;
    };
    const Clip expected[] = {{0, 4, 1}, {6, 10, 1}, {10, 14, 2}, {14, 20, 1}};
    ASSERT_EQ(project.segments.size(), std::size(expected));
    for (size_t i = 0; i < project.segments.size(); ++i) {
        EXPECT_DOUBLE_EQ(project.segments[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(project.segments[i].end, expected[i].end) << i;
        EXPECT_DOUBLE_EQ(project.segments[i].speed, expected[i].speed) << i;
    }
    // Each clip lasts its length divided by its speed: 4 + 4 + 4 / 2 + 6 = 16 s.
    EXPECT_DOUBLE_EQ(expectedDuration(project), 16);
    EXPECT_FALSE(project.zooms.empty());
}

TEST(ExportChecks, ProgressPrintsEachQuarterOnce) {
    // Starts below 0 so that the first step, 0, counts as new. progressStep itself moves it on:
    // 0.26 yields 25 the first time and nothing the second, and 0.99 still belongs to 75.
    int last = -1;
    std::vector<int> printed;
    for (double p : {0.0, 0.1, 0.24, 0.26, 0.26, 0.5, 0.99, 1.0})
        if (auto step = progressStep(p, last)) printed.push_back(*step);
    EXPECT_EQ(printed, (std::vector<int>{0, 25, 50, 75, 100}));
}

}  // namespace
}  // namespace kivo::SelfTest
