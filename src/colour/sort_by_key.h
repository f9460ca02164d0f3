// The key sort of both lists.
#pragma once

#include <cstddef>

#include "common/types.h"

namespace huespiral {

// Orders entries[first..] by ascending key, equal keys (-0.0 equals +0.0) by
// ascending value, moving each key with its value; entries before first are
// untouched. The result is that of std::sort with "key less, or keys equal
// and value less", independent of the input order. No key is NaN.
// entries.keys.size() == entries.values.size(), first <= entries.size().
void sortByKey(KeyedList& entries, std::size_t first);

} // namespace huespiral
