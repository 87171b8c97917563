#pragma once

namespace kivo::SelfTest {

// "events": the host-to-file time mapping across pauses, building an event
// log from raw events, capture-area mapping, trimming, the events.json round
// trip, the shortcut filter and the agreement of input and capture clocks.
bool events();

}  // namespace kivo::SelfTest
