// What a run reads and writes outside its own memory: the clock and the two
// streams, passed in so that a test can drive a whole run with a scripted
// clock and captured streams.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>

namespace huespiral {

// Wall-clock nanoseconds since 1970-01-01 UTC, whole microseconds.
using ClockReader = std::function<std::int64_t()>;

// std::chrono::system_clock truncated to whole microseconds, as a type of
// its own: the program's loop, which reads the clock every step, calls it
// directly instead of through a ClockReader.
struct SystemClock {
    std::int64_t operator()() const {
        const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        return std::int64_t{now.time_since_epoch().count()} * 1000;
    }
};

// The same clock as a function.
std::int64_t readSystemClock();

template <class Clock>
struct BasicRunIo {
    Clock readClock;
    std::ostream& console; // the phase and progress lines
    std::ostream& errors;  // one line per picture that could not be written
};

using RunIo = BasicRunIo<ClockReader>;       // any clock, a scripted one in tests
using SystemRunIo = BasicRunIo<SystemClock>; // the program's

} // namespace huespiral
