// Code made twice: once for every x86-64 processor, and once for those with
// AVX2, BMI1, BMI2 and POPCNT, which do the same operations in fewer
// instructions (three-operand forms, and bit counts and shifts of their
// own). Both copies compute the same integers and the same roundings: no
// fused multiply-add is among the extensions, so every picture is the same
// whichever copy paints it.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HUESPIRAL_WIDE __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
// Elsewhere the second copy is made exactly as the first.
#define HUESPIRAL_WIDE
#endif

namespace huespiral {

// True where code marked HUESPIRAL_WIDE may run: the processor has the
// extensions and the system keeps their registers.
bool wideCodeRuns();

} // namespace huespiral
