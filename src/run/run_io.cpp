/*
 * Calls a temporary SystemClock, so both ways of reading the clock agree.
 */
#include "run/run_io.h"

namespace huespiral {

std::int64_t readSystemClock() { return SystemClock{}(); }

} // namespace huespiral
