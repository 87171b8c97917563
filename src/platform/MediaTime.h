#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A rational time (value / timescale seconds) with exact arithmetic: sums and
// comparisons use 128-bit cross products, so no precision is lost to floats.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;  // 0 marks an invalid time

    static constexpr int32_t kDefaultTimescale = 1'000'000'000;  // nanoseconds

    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t v, int32_t scale) : value(v), timescale(scale) {}

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero() { return {0, 1}; }
    static MediaTime fromSeconds(double seconds, int32_t timescale = kDefaultTimescale);

    constexpr bool isValid() const { return timescale > 0; }
    double seconds() const;

    // Same instant in another timescale, rounded to nearest (halves away from 0).
    MediaTime convertScale(int32_t newScale) const;

    // Invalid operands give an invalid result.
    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    MediaTime& operator+=(MediaTime o) { return *this = *this + o; }
    MediaTime& operator-=(MediaTime o) { return *this = *this - o; }
    MediaTime operator-() const { return isValid() ? MediaTime{-value, timescale} : *this; }
    // Scaled by a rational factor num/den, rounded to the nearest unit.
    MediaTime multiplied(int64_t num, int64_t den) const;

    // Invalid times order before valid ones and equal each other.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == std::strong_ordering::equal; }

    std::string description() const;
};

MediaTime min(MediaTime a, MediaTime b);
MediaTime max(MediaTime a, MediaTime b);

struct TimeRange {
    MediaTime start;
    MediaTime duration;

    TimeRange() = default;
    TimeRange(MediaTime s, MediaTime d) : start(s), duration(d) {}
    static TimeRange fromStartEnd(MediaTime s, MediaTime e) { return {s, e - s}; }

    MediaTime end() const { return start + duration; }
    bool isValid() const { return start.isValid() && duration.isValid() && duration >= MediaTime::zero(); }
    bool isEmpty() const { return !isValid() || duration == MediaTime::zero(); }
    // Half-open: start <= t < end.
    bool contains(MediaTime t) const { return isValid() && t >= start && t < end(); }
    // Empty (zero duration at the later start) when they do not overlap.
    TimeRange intersection(const TimeRange& other) const;

    friend bool operator==(const TimeRange& a, const TimeRange& b) {
        return a.start == b.start && a.duration == b.duration;
    }
};

}  // namespace kivo
