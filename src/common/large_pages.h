// Memory for the run's large lists, in whole huge pages where the system
// offers them. The colour probes and the key sort touch these lists at
// scattered places; on ordinary 4 KiB pages most such touches also miss the
// address-translation cache, which costs more than the memory access itself.
#pragma once

#include <cstddef>
#include <new>

namespace huespiral {

// Buffers of at least this many bytes are aligned to it, and the system is
// asked to back them with huge pages (a hint: without it they stay ordinary
// memory and everything works the same).
constexpr std::size_t LargePageBytes = std::size_t{1} << 21;

// Buffers from this many bytes up to LargePageBytes share huge pages, several
// to a page, where the system offers them: a run makes a few such buffers
// (at 512 x 512 the canvas and the three lists), and making their memory a
// 4 KiB page at a time costs far more than making one huge page for them.
// A released one is kept for the next request that fits it.
constexpr std::size_t SharedPageBytes = std::size_t{1} << 18;

// Obtains `bytes` bytes (throws std::bad_alloc when it cannot); a request of
// at least LargePageBytes starts on a LargePageBytes boundary. The shared
// pages are kept without a lock: one thread at a time.
void* obtainLarge(std::size_t bytes);
// Releases what obtainLarge(bytes) returned, given the same byte count.
void releaseLarge(void* memory, std::size_t bytes) noexcept;

template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(obtainLarge(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t count) noexcept { releaseLarge(memory, count * sizeof(T)); }
    template <class U>
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator<U>&) noexcept {
        return true;
    }
};

} // namespace huespiral
