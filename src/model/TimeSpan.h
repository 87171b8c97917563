#pragma once

namespace kivo {

// A closed range of seconds [start, end], such as a stretch of speech.
struct TimeSpan {
    double start = 0;
    double end = 0;

    bool operator==(const TimeSpan&) const = default;
};

}  // namespace kivo
