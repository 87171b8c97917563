#pragma once

namespace kivo::SelfTest {

// Group "logic", the default: pause timeline, caption cues and WebVTT, the
// suggestion reader, upload sizes and outline colours. Pure computations.
bool logic();

}  // namespace kivo::SelfTest
