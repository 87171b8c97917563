#pragma once

#include <cstdint>

namespace kivo::ThisProcess {

// The operating system's number for this process.
int64_t id();

// Ends this process at once, as a crash or a power cut would: no handler,
// no flush, no destructor runs.
[[noreturn]] void killNow();

}  // namespace kivo::ThisProcess
