#pragma once

#include <cstdint>

namespace kivo {

// The ticks of a timed loop, each due on an absolute deadline computed from
// its number, so the loop does not drift. A tick whose time has passed by
// the time the one before is done is skipped rather than made late, and
// counted. Plain arithmetic on host-clock nanoseconds; one thread.
class TickSchedule {
public:
    // Tick 0 is due at startNs.
    TickSchedule(int64_t startNs, int ticksPerSecond);

    // After a tick was made, at nowNs: when the next tick to make is due.
    // Ticks due before nowNs are skipped.
    int64_t next(int64_t nowNs);
    // Ticks skipped so far.
    int64_t missed() const { return missed_; }

private:
    int64_t dueOf(int64_t tick) const { return startNs_ + tick * 1'000'000'000 / ticksPerSecond_; }

    const int64_t startNs_;
    const int64_t ticksPerSecond_;
    int64_t tick_ = 0;  // the tick made last
    int64_t missed_ = 0;
};

}  // namespace kivo
