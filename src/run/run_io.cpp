#include "run/run_io.h"

#include <chrono>

namespace huespiral {

std::int64_t readSystemClock() {
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return std::int64_t{now.time_since_epoch().count()} * 1000;
}

} // namespace huespiral
