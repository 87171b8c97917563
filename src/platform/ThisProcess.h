#pragma once

#include <cstdint>

namespace kivo::ThisProcess {

// The operating system's number for this process.
int64_t id();

// The cores this process may run on (its CPU affinity, as `taskset` or a
// container's limit set it), at least 1: what a pool of threads is sized
// from, rather than every core of the machine.
int allowedCores();

// Ends this process at once, as a crash or a power cut would: no handler,
// no flush, no destructor runs.
[[noreturn]] void killNow();

}  // namespace kivo::ThisProcess
