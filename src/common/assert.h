// Contract checks for the preconditions the headers state. They are on where
// HUESPIRAL_ASSERTIONS is 1 (the sanitizer build) and compiled out of every
// other build, so the optimised program pays nothing for them; switched off,
// the condition is still compiled but never evaluated.
#pragma once

#ifndef HUESPIRAL_ASSERTIONS
#define HUESPIRAL_ASSERTIONS 0
#endif

#if HUESPIRAL_ASSERTIONS
#include <cstdio>
#include <cstdlib>

namespace huespiral {
[[noreturn]] inline void contractBroken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: contract broken: %s\n", file, line, condition);
    std::abort();
}
} // namespace huespiral

#define HUESPIRAL_ASSERT(condition)                                                                                    \
    ((condition) ? static_cast<void>(0) : ::huespiral::contractBroken(#condition, __FILE__, __LINE__))
#else
#define HUESPIRAL_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
