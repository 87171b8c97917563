/*
 * Deadlines come from the tick number, so rounding never adds up.
 */
#include "platform/linux/TickSchedule.h"

#include <algorithm>

namespace kivo {

TickSchedule::TickSchedule(int64_t startNs, int ticksPerSecond)
    : startNs_(startNs), ticksPerSecond_(std::max(1, ticksPerSecond)) {}

int64_t TickSchedule::next(int64_t nowNs) {
    int64_t tick = tick_ + 1;
    if (dueOf(tick) < nowNs) {
        // The first tick due at or after now.
        const int64_t first = (nowNs - startNs_) * ticksPerSecond_ / 1'000'000'000 + 1;
        missed_ += first - tick;
        tick = first;
    }
    tick_ = tick;
    return dueOf(tick);
}

}  // namespace kivo
