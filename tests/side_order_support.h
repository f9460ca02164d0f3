// Side-order sources for the tests: scripted numbers, and the count of the
// numbers a source has handed out.
#pragma once

#include <cstdint>
#include <vector>

#include "random/side_order.h"

namespace huespiral {

// A source whose next SideOrderReach numbers are `numbers` (not empty, each
// below 2^31) in turn, starting over at their end: more than any one search
// draws. After them it goes on by the source's own recurrence.
SideOrderSource scriptedSideOrder(const std::vector<std::uint32_t>& numbers);

// How many numbers `later` has handed out since it was `earlier`: a copy of
// the same source, at or before its place.
std::uint64_t sideNumbersDrawn(const SideOrderSource& earlier, const SideOrderSource& later);

} // namespace huespiral
