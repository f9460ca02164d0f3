#include "common/large_pages.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace huespiral {

namespace {
#if defined(MAP_POPULATE)
constexpr bool CanPopulate = true;

// A private mapping of `bytes` with every page made now; on refusal the new
// handler is called as operator new calls it (it may free memory, or end
// the run), and std::bad_alloc thrown where there is none.
void* obtainPopulated(std::size_t bytes) {
    for (;;) {
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory != MAP_FAILED) {
            return memory;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void releasePopulated(void* memory, std::size_t bytes) noexcept { static_cast<void>(munmap(memory, bytes)); }
#else
constexpr bool CanPopulate = false;
void* obtainPopulated(std::size_t bytes) { return ::operator new(bytes); }
void releasePopulated(void* memory, std::size_t) noexcept { ::operator delete(memory); }
#endif

// True where a buffer of `bytes` is mapped by obtainPopulated.
bool populated(std::size_t bytes) { return CanPopulate && bytes >= PopulatedBytes && bytes < LargePageBytes; }
} // namespace

void* obtainLarge(std::size_t bytes) {
    if (populated(bytes)) {
        return obtainPopulated(bytes);
    }
    if (bytes < LargePageBytes) {
        return ::operator new(bytes);
    }
    void* memory = ::operator new (bytes, std::align_val_t{LargePageBytes});
#if defined(MADV_HUGEPAGE)
    // Only whole pages can be huge; a refusal leaves ordinary pages.
    const std::size_t whole = bytes & ~(LargePageBytes - 1);
    static_cast<void>(madvise(memory, whole, MADV_HUGEPAGE));
#endif
    return memory;
}

void releaseLarge(void* memory, std::size_t bytes) noexcept {
    if (populated(bytes)) {
        releasePopulated(memory, bytes);
        return;
    }
    if (bytes < LargePageBytes) {
        ::operator delete(memory);
        return;
    }
    ::operator delete (memory, std::align_val_t{LargePageBytes});
}

} // namespace huespiral
