/*
 * Splits requests at LargePageBytes between plain and aligned operator new; release repeats the
 * same size test, because each form of new must be paired with its own form of delete.
 */
#include "common/large_pages.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace huespiral {

void* obtainLarge(std::size_t bytes) {
    if (bytes < LargePageBytes) {
        return ::operator new(bytes);
    }
    void* memory = ::operator new (bytes, std::align_val_t{LargePageBytes});
#if defined(MADV_HUGEPAGE)
    // Only whole pages can be huge; a refusal leaves ordinary pages.
    const std::size_t whole = bytes & ~(LargePageBytes - 1);
    // A 5 MiB request advises its first 4 MiB only.
    static_cast<void>(madvise(memory, whole, MADV_HUGEPAGE));
#endif
    return memory;
}

void releaseLarge(void* memory, std::size_t bytes) noexcept {
    if (bytes < LargePageBytes) {
        ::operator delete(memory);
        return;
    }
    ::operator delete (memory, std::align_val_t{LargePageBytes});
}

} // namespace huespiral
