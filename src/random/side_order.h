// The source of the neighbour search's side-order numbers: exactly the
// sequence the C library's rand() gives on glibc when never seeded, produced
// inline (no lock, no global state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/assert.h"

namespace huespiral {

// glibc's generator is the additive feedback sequence t[n] = t[n - 31] +
// t[n - 3] (mod 2^32), handing out t[n] >> 1. Its terms are made many at a
// time, in one loop, rather than one per number, and kept in an array, so
// that a place in the sequence is a position: coming back to it is setting
// the position back.
constexpr std::uint32_t SideOrderLag = 31;
constexpr std::uint32_t SideOrderTerms = 1024; // terms kept at once (4 KB)
// Terms are made three at a time in a four-lane word: the array runs on far
// enough for the last word's lanes, which are never handed out.
constexpr std::uint32_t SideOrderSpare = 4;

struct SideOrderSource {
    // terms[next - 31, next): the 31 terms before the next number, which the
    // recurrence needs; terms[next, end): made, not yet handed out.
    std::uint32_t terms[SideOrderTerms + SideOrderSpare] = {};
    std::uint32_t next = SideOrderLag;
    std::uint32_t end = SideOrderLag;
    // Terms moved out of the front by the refills: terms[i] is term passed +
    // i of the sequence. A mark holds while it stays the same.
    std::uint64_t passed = 0;
};

// The state rand() has in a process that never called srand (or srand(1)).
SideOrderSource unseededRandSource();

// Moves the 31 terms before `next` and the terms not yet handed out to the
// front, then makes terms up to the end of the array.
inline void makeSideOrderTerms(SideOrderSource& source) {
    std::uint32_t* terms = source.terms;
    const std::uint32_t from = source.next - SideOrderLag;
    const std::uint32_t kept = source.end - from;
    std::memmove(terms, terms + from, kept * sizeof *terms);
    // Terms i to i + 2 need only the three before them, so they are made
    // together, carried from one round to the next in a register: a loop
    // term by term waits on each term's store to read it back three terms
    // later. Lane 3 of each word is no term; the next round overwrites it,
    // and the last round's lands in the spare.
    using Lanes = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));
    static_assert(SideOrderLag >= 4, "a round's far terms are made before it");
    static_assert(SideOrderSpare >= 3, "the last round writes up to three terms past the end");
    Lanes recent; // terms i - 3 to i - 1, and one more
    std::memcpy(&recent, terms + kept - 3, sizeof recent);
    for (std::uint32_t i = kept; i < SideOrderTerms; i += 3) {
        Lanes far; // terms i - 31 to i - 28
        std::memcpy(&far, terms + i - SideOrderLag, sizeof far);
        recent += far; // wraps mod 2^32, as glibc's does
        std::memcpy(terms + i, &recent, sizeof recent);
    }
    source.next = SideOrderLag;
    source.end = SideOrderTerms;
    source.passed += from;
}

// The next number, in [0, 2^31 - 1].
inline std::uint32_t nextSideNumber(SideOrderSource& source) {
    if (source.next == source.end) {
        makeSideOrderTerms(source);
    }
    return source.terms[source.next++] >> 1;
}

// Hands out `count` numbers unseen: the same as that many nextSideNumber calls
// whose results are not needed.
inline void skipSideNumbers(SideOrderSource& source, std::uint32_t count) {
    while (source.end - source.next < count) {
        count -= source.end - source.next;
        source.next = source.end;
        makeSideOrderTerms(source);
    }
    source.next += count;
}

// The most numbers a block can ask to have made: after a refill, every term
// but the 31 before `next` is still to be handed out.
constexpr std::uint32_t SideOrderReach = SideOrderTerms - SideOrderLag;

// Numbers of the sequence read where the source keeps them, none handed out
// by reading: number i of the block is sideNumber(block, i).
struct SideNumberBlock {
    const std::uint32_t* terms = nullptr;
};

// Number i of the block, in [0, 2^31 - 1].
inline std::uint32_t sideNumber(SideNumberBlock block, std::uint32_t i) { return block.terms[i] >> 1; }

// The next `count` numbers (at most SideOrderReach) as a block, made first
// where fewer are made. The block holds while no more than `count` numbers
// are handed out after it is taken: until then no refill moves the terms, so
// a search made again reads the same numbers from it.
inline SideNumberBlock sideNumbersAhead(SideOrderSource& source, std::uint32_t count) {
    HUESPIRAL_ASSERT(count <= SideOrderReach);
    if (source.end - source.next < count) {
        makeSideOrderTerms(source);
    }
    return {source.terms + source.next};
}

// Hands out the first `count` numbers of the block just taken, the same as
// that many nextSideNumber calls; count is at most the block's.
inline void passSideNumbers(SideOrderSource& source, std::uint32_t count) {
    HUESPIRAL_ASSERT(count <= source.end - source.next);
    source.next += count;
}

} // namespace huespiral
