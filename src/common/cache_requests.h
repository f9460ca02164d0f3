// Requests for memory ahead of its use, and the cache level they fill.
#pragma once

namespace huespiral {

// The level a request fills: the first, or only the second. The first
// level tracks few missing lines at once; where most requests miss every
// cache (the probes into a large picture's colour list and the canvas
// around its next pixel), requests into it wait on one another, while those
// into the second level are in flight together. Where the lines are mostly
// in the caches already, the first level is better: the use that follows
// finds its line there.
enum class CacheLevel : unsigned char { First, Second };

// Asks the cache for the line holding `at`. Always inlined, as every
// request of the cache is: a compiler may drop a call to a function that
// only asks the cache, since the call changes nothing it can see.
template <CacheLevel Level>
[[gnu::always_inline]] inline void askCache(const void* at) {
    if constexpr (Level == CacheLevel::First) {
        __builtin_prefetch(at, 0, 3);
    } else {
        __builtin_prefetch(at, 0, 2);
    }
}

} // namespace huespiral
