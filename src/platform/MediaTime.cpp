/*
 * Does arithmetic on times held as a whole number of ticks and a timescale. Sums and differences
 * first bring both operands to a common scale, while comparisons cross-multiply and so never
 * round. Invalid times pass through as invalid results instead of raising errors.
 */
#include "platform/MediaTime.h"

#include <cmath>
#include <numeric>

namespace kivo {

namespace {
using i128 = __int128;

// Rounds num/den to nearest, halves away from zero; den > 0.
int64_t roundDiv(i128 num, i128 den) {
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0) r = -r;
    // Division truncates toward zero, so the remainder decides: -5/2 gives q = -2 and r = 1 after
    // the sign flip, and 2 >= 2 moves q to -3.
    if (2 * r >= den) q += (num < 0 ? -1 : 1);
    return int64_t(q);
}

int32_t commonScale(int32_t a, int32_t b) {
    if (a == b) return a;
    // The least common multiple keeps both operands exact: 44100 and 48000 meet at 7056000.
    int64_t l = std::lcm<int64_t>(a, b);
    if (l <= INT32_MAX) return int32_t(l);
    // With 48000 and 1000000000 the multiple, 3000000000, doesn't fit, so the scale is 1000000000
    // and a tick of 1/48000 rounds to 20833.
    return std::max(a, b) < MediaTime::kDefaultTimescale ? MediaTime::kDefaultTimescale : std::max(a, b);
}
}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return invalid();
    return {int64_t(std::llround(seconds * timescale)), timescale};
}

double MediaTime::seconds() const {
    if (!isValid()) return std::nan("");
    return double(value) / double(timescale);
}

MediaTime MediaTime::convertScale(int32_t newScale) const {
    if (!isValid() || newScale <= 0) return invalid();
    if (newScale == timescale) return *this;
    // The product is formed in 128 bits, as a large value times the new scale can exceed 64.
    return {roundDiv(i128(value) * newScale, timescale), newScale};
}

MediaTime operator+(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    int32_t s = commonScale(a.timescale, b.timescale);
    return {a.convertScale(s).value + b.convertScale(s).value, s};
}

MediaTime operator-(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    int32_t s = commonScale(a.timescale, b.timescale);
    return {a.convertScale(s).value - b.convertScale(s).value, s};
}

MediaTime MediaTime::multiplied(int64_t num, int64_t den) const {
    if (!isValid() || den == 0) return invalid();
    // roundDiv needs a positive divisor, so the sign moves to the numerator.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return {roundDiv(i128(value) * num, den), timescale};
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() <=> b.isValid();
    // Valid timescales are positive, so cross-multiplying keeps the order: 1/2 against 2/4
    // compares 4 with 4.
    i128 l = i128(a.value) * b.timescale;
    i128 r = i128(b.value) * a.timescale;
    if (l < r) return std::strong_ordering::less;
    if (l > r) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

std::string MediaTime::description() const {
    if (!isValid()) return "invalid";
    return std::to_string(value) + "/" + std::to_string(timescale);
}

MediaTime min(MediaTime a, MediaTime b) {
    return b < a ? b : a;
}
MediaTime max(MediaTime a, MediaTime b) {
    return a < b ? b : a;
}

TimeRange TimeRange::intersection(const TimeRange& other) const {
    if (!isValid() || !other.isValid()) return {};
    MediaTime s = max(start, other.start);
    MediaTime e = min(end(), other.end());
    // For 0 to 2 s and 5 to 6 s, s is 5 and e is 2; raising e to 5 avoids a negative duration.
    if (e < s) e = s;
    return fromStartEnd(s, e);
}

}  // namespace kivo
