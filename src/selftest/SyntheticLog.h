#pragma once

#include "model/EventLog.h"

namespace kivo::SelfTest {

// A fixed 20-second take of a 3024 x 1964 video over the 1512 x 982 point
// area at the origin: two clicks early, a drag in the middle, a right click
// near the end. Every call returns a fresh value.
EventLog syntheticLog();

}  // namespace kivo::SelfTest
