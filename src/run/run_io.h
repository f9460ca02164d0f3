// What a run reads and writes outside its own memory: the clock and the two
// streams, passed in so that a test can drive a whole run with a scripted
// clock and captured streams.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

namespace huespiral {

// Wall-clock nanoseconds since 1970-01-01 UTC, whole microseconds.
using ClockReader = std::function<std::int64_t()>;

// std::chrono::system_clock truncated to whole microseconds.
std::int64_t readSystemClock();

struct RunIo {
    ClockReader readClock;
    std::ostream& console; // the phase and progress lines
    std::ostream& errors;  // one line per picture that could not be written
};

} // namespace huespiral
