#include "common/instruction_set.h"

namespace huespiral {

bool wideInstructionsRun() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The AVX2 test includes the system's support for the wider registers.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

} // namespace huespiral
