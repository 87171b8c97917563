/*
 * Checks how a host clock reading becomes a position in the recorded file, and how the timing
 * record passes through JSON. The record holds the first frame's host time, the finished gaps and
 * the start of a pause still open; a reading is mapped by subtracting the first frame's time and
 * the gaps that follow it. Readings that fall in no recorded moment map to nothing rather than to
 * a clamped value.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/RecordingTiming.h"

using namespace kivo;

namespace {
struct Row {
    const char* what;
    RecordingTiming timing;
    double host;
    std::optional<double> expected;
};
}  // namespace

// Gaps are half open: with the first frame at 5 and a gap of 10 to 15, host 15 gives 15 - 5 - 5 =
// 5, while host 10 gives nothing.
TEST(RecordingTiming, FileTimeTable) {
    RecordingTiming noStart;
    RecordingTiming plain{5.0, {}, {}};
    RecordingTiming paused{5.0, {{10, 15}}, {}};
    RecordingTiming earlyPause{5.0, {{2, 4}}, {}};
    RecordingTiming open{5.0, {}, 30.0};
    RecordingTiming odd{5.0, {{7}, {8, 9, 10}, {12, 12}}, {}};
    std::vector<Row> rows{
        {"no start maps nothing", noStart, 100, std::nullopt},
        {"first frame is 0", plain, 5, 0.0},
        {"before the first frame", plain, 4.999, std::nullopt},
        {"a minute in", plain, 65, 60.0},
        {"just before a pause", paused, 9.999, 4.999},
        {"pause start is inside", paused, 10, std::nullopt},
        {"inside the pause", paused, 12, std::nullopt},
        {"pause end is after it", paused, 15, 5.0},
        {"after the pause", paused, 20, 10.0},
        {"pause before the first frame is not cut", earlyPause, 6, 1.0},
        {"before the pause in progress", open, 29.9, 24.9},
        {"pause in progress", open, 30, std::nullopt},
        {"after the pause in progress", open, 45, std::nullopt},
        {"malformed and empty gaps change nothing", odd, 20, 15.0},
    };
    for (const auto& row : rows) {
        auto got = row.timing.fileTime(row.host);
        // Presence is compared first, so that the expected value is dereferenced only when both
        // sides hold one.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.what;
        if (got) {
            EXPECT_NEAR(*got, *row.expected, 1e-9) << row.what;
        }
    }
}

TEST(RecordingTiming, ResumeRecordsEvenAZeroLengthPause) {
    RecordingTiming timing{1.0, {}, {}};
    timing.pause(20);
    timing.resume(20);
    timing.resume(30);  // no pause open: ignored
    EXPECT_EQ(timing.gaps, (std::vector<std::vector<double>>{{20, 20}}));
    EXPECT_FALSE(timing.pausedAt);
}

TEST(RecordingTiming, JsonRoundTripLeavesAbsentKeysOut) {
    RecordingTiming empty;
    EXPECT_EQ(Json::compact(empty.toJson()), R"({"gaps":[]})");
    EXPECT_EQ(RecordingTiming::decode(Json::compact(empty.toJson())), empty);

    // The one-number gap must survive the round trip even though fileTime skips gaps of that
    // shape.
    RecordingTiming full{604.123456789, {{610.5, 612.25}, {1}}, 700.0};
    EXPECT_EQ(RecordingTiming::decode(Json::compact(full.toJson())), full);
}

TEST(RecordingTiming, ReadingTable) {
    struct Case {
        const char* text;
        bool reads;
    };
    // An array of number arrays is required under gaps, but the inner lengths are free; null
    // counts as absent and unknown keys are ignored.
    std::vector<Case> cases{
        {R"({"gaps":[],"start":null,"other":1})", true},
        {R"({"gaps":[[1,2,3],[]],"start":3})", true},
        {R"({"start":3})", false},
        {R"({"gaps":{}})", false},
        {R"({"gaps":[["a"]]})", false},
        {R"({"gaps":[1]})", false},
        {R"({"gaps":[],"start":"3"})", false},
        {R"({"gaps":[],"pausedAt":true})", false},
        {R"([])", false},
        {R"({"gaps":[)", false},
    };
    for (const auto& c : cases) {
        bool reads = true;
        try {
            RecordingTiming::decode(c.text);
        } catch (const JsonError&) {
            reads = false;
        }
        EXPECT_EQ(reads, c.reads) << c.text;
    }
}
