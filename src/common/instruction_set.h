// The processor's instruction extensions that the program's second copy of
// the placement code (placement/placement_copy.h) needs.
#pragma once

namespace huespiral {

// True where the processor has AVX2, BMI1, BMI2 and POPCNT and the system
// keeps the wider registers; false on any target but x86-64.
bool wideInstructionsRun();

} // namespace huespiral
