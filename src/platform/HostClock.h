#pragma once

#include <cstdint>

namespace kivo::HostClock {

// Seconds on CLOCK_MONOTONIC. Every frame, sample and input event of a take
// is stamped on this one clock.
double now();

// Nanoseconds on the same clock, for exact media times.
int64_t nowNanoseconds();

}  // namespace kivo::HostClock
