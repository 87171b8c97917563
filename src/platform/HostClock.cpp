/*
 * Reads the system's monotonic clock as whole nanoseconds, from which the value in seconds is
 * derived.
 */
#include "platform/HostClock.h"

#include <ctime>

namespace kivo::HostClock {

int64_t nowNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double now() {
    return double(nowNanoseconds()) / 1e9;
}

}  // namespace kivo::HostClock
