// The source of the neighbour search's side-order numbers: exactly the
// sequence the C library's rand() gives on glibc when never seeded, produced
// inline (no lock, no global state), or a scripted sequence for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SideOrderSource {
    // glibc's additive feedback table: out = (t[f] += t[r]) >> 1.
    std::uint32_t table[31] = {};
    std::uint32_t front = 3;
    std::uint32_t rear = 0;
    // When not empty, numbers are taken from here in turn, cyclically.
    std::vector<std::uint32_t> script;
    std::size_t scriptPosition = 0;
    std::uint64_t drawn = 0; // numbers handed out so far
};

// The state rand() has in a process that never called srand (or srand(1)).
SideOrderSource unseededRandSource();

// A source that hands out `numbers` in turn, starting over at the end.
SideOrderSource scriptedSideOrder(std::vector<std::uint32_t> numbers);

// The next number, in [0, 2^31 - 1].
inline std::uint32_t nextSideNumber(SideOrderSource& source) {
    ++source.drawn;
    if (!source.script.empty()) {
        const std::uint32_t number = source.script[source.scriptPosition];
        source.scriptPosition = (source.scriptPosition + 1) % source.script.size();
        return number;
    }
    source.table[source.front] += source.table[source.rear]; // wraps mod 2^32, as glibc's does
    const std::uint32_t number = source.table[source.front] >> 1;
    source.front = source.front == 30 ? 0 : source.front + 1;
    source.rear = source.rear == 30 ? 0 : source.rear + 1;
    return number;
}
