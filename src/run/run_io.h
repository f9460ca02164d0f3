// What a run reads and writes outside its own memory: the clock and the two
// streams, passed in so that a test can drive a whole run with a scripted
// clock and captured streams.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>

namespace huespiral {

// Wall-clock nanoseconds since 1970-01-01 UTC, whole microseconds.
using ClockReader = std::function<std::int64_t()>;

// std::chrono::system_clock truncated to whole microseconds, as a type of
// its own: the program's loop, which reads the clock every step, calls it
// directly instead of through a ClockReader. It asks the C library for the
// same clock that system_clock reads, and truncates the nanoseconds toward
// zero as time_point_cast does, without the call through libstdc++ that
// system_clock::now adds to every step.
struct SystemClock {
    std::int64_t operator()() const {
        timespec now{};
        static_cast<void>(::clock_gettime(CLOCK_REALTIME, &now));
        const std::int64_t nanoseconds = std::int64_t{now.tv_sec} * 1'000'000'000 + std::int64_t{now.tv_nsec};
        return nanoseconds / 1000 * 1000;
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
