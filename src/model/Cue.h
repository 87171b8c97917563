#pragma once

#include <string>

namespace kivo {

// A timed piece of text: a recognised word or a caption cue. Seconds from the
// start of the recording's audio.
struct Cue {
    double start = 0;
    double end = 0;
    std::string text;

    bool operator==(const Cue&) const = default;
};

}  // namespace kivo
