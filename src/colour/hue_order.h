// The colour list's order by hue, dealt from the palette's enumeration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"

namespace huespiral {

// Orders colourList[first..] exactly as keyByHue and then sortByKey from
// first would: ascending hue key, equal keys by ascending value. The list
// holds every combination of `levels` (ascending, distinct, each at most
// 255) once, in any order; entries before first are left as they are.
void dealColoursByHue(ValueList& colourList, std::size_t first, const std::vector<std::uint32_t>& levels);

} // namespace huespiral
