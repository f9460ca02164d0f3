#include "common/large_pages.h"

#include <array>
#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace huespiral {

namespace {
// Not in WebAssembly, whose mappings are taken from its heap and cannot be
// unmapped in part.
#if defined(MAP_ANONYMOUS) && defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
constexpr bool CanShare = true;

// The system's page size, by which mappings are made and unmapped.
std::size_t pageBytes() {
    static const auto bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t wholePages(std::size_t bytes) { return (bytes + pageBytes() - 1) / pageBytes() * pageBytes(); }

// mmap's result, or the new handler called as operator new calls it (it
// may free memory, or end the run) and std::bad_alloc thrown where there is
// none.
void* mapOrFail(std::size_t bytes, int flags) {
    for (;;) {
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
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

// One huge page's worth of memory on a LargePageBytes boundary: twice that
// mapped, and the parts on either side of the boundary's page unmapped.
std::uint8_t* mapRegion() {
    auto* const mapped = static_cast<std::uint8_t*>(mapOrFail(2 * LargePageBytes, 0));
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::size_t before = (LargePageBytes - address % LargePageBytes) % LargePageBytes;
    std::uint8_t* const region = mapped + before;
    if (before != 0) {
        static_cast<void>(::munmap(mapped, before));
    }
    static_cast<void>(::munmap(region + LargePageBytes, LargePageBytes - before));
    // A refusal leaves ordinary pages, made as the pieces are carved.
    static_cast<void>(::madvise(region, LargePageBytes, MADV_HUGEPAGE));
    return region;
}

// A buffer carved from a region; memory is null for an entry not in use.
struct Piece {
    std::uint8_t* memory = nullptr;
    std::size_t bytes = 0; // whole pages
    bool taken = false;
};

// The buffers that share huge pages: pieces carved one after another from
// the open region, and kept when released until every piece of their
// region is.
struct Shelf {
    std::array<Piece, 16> pieces{};
    std::uint8_t* open = nullptr; // the region new pieces are carved from
    std::size_t carved = 0;       // bytes of the open region carved
};
Shelf shelf;

std::uint8_t* regionOf(const std::uint8_t* memory) {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    return reinterpret_cast<std::uint8_t*>(address - address % LargePageBytes);
}

// A piece of at least `bytes`: the smallest released one that holds them,
// or a new one (null where the shelf has no entry left for it).
void* obtainShared(std::size_t bytes) {
    const std::size_t size = wholePages(bytes);
    Piece* best = nullptr;
    Piece* unused = nullptr;
    for (Piece& piece : shelf.pieces) {
        if (piece.memory == nullptr) {
            unused = unused != nullptr ? unused : &piece;
        } else if (!piece.taken && piece.bytes >= size && (best == nullptr || piece.bytes < best->bytes)) {
            best = &piece;
        }
    }
    if (best != nullptr) {
        best->taken = true;
        return best->memory;
    }
    if (unused == nullptr) {
        return nullptr;
    }
    if (shelf.open == nullptr || shelf.carved + size > LargePageBytes) {
        shelf.open = mapRegion();
        shelf.carved = 0;
    }
    *unused = {shelf.open + shelf.carved, size, true};
    shelf.carved += size;
    // All of the piece's pages made in one call (where the system can) rather
    // than a fault at a time; in a huge page the first piece makes the page.
#if defined(MADV_POPULATE_WRITE)
    static_cast<void>(::madvise(unused->memory, size, MADV_POPULATE_WRITE));
#endif
    return unused->memory;
}

// Releases the piece at `memory`, and its region once none of its pieces
// is taken; false where `memory` is no piece.
bool releaseShared(void* memory) noexcept {
    Piece* released = nullptr;
    for (Piece& piece : shelf.pieces) {
        released = piece.memory == memory ? &piece : released;
    }
    if (released == nullptr) {
        return false;
    }
    released->taken = false;
    std::uint8_t* const region = regionOf(released->memory);
    for (const Piece& piece : shelf.pieces) {
        if (piece.memory != nullptr && piece.taken && regionOf(piece.memory) == region) {
            return true;
        }
    }
    for (Piece& piece : shelf.pieces) {
        if (piece.memory != nullptr && regionOf(piece.memory) == region) {
            piece = Piece{};
        }
    }
    if (shelf.open == region) {
        shelf.open = nullptr;
    }
    static_cast<void>(::munmap(region, LargePageBytes));
    return true;
}

void* obtainMapped(std::size_t bytes) { return mapOrFail(bytes, MAP_POPULATE); }
void releaseMapped(void* memory, std::size_t bytes) noexcept { static_cast<void>(::munmap(memory, bytes)); }
#else
constexpr bool CanShare = false;
void* obtainShared(std::size_t) { return nullptr; }
bool releaseShared(void*) noexcept { return false; }
void* obtainMapped(std::size_t bytes) { return ::operator new(bytes); }
void releaseMapped(void* memory, std::size_t) noexcept { ::operator delete(memory); }
#endif

// True where a buffer of `bytes` shares huge pages (or, once the shelf is
// full, has a mapping of its own).
bool shared(std::size_t bytes) { return CanShare && bytes >= SharedPageBytes && bytes < LargePageBytes; }
} // namespace

void* obtainLarge(std::size_t bytes) {
    if (shared(bytes)) {
        void* const piece = obtainShared(bytes);
        return piece != nullptr ? piece : obtainMapped(bytes);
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
    if (shared(bytes)) {
        if (!releaseShared(memory)) {
            releaseMapped(memory, bytes);
        }
        return;
    }
    if (bytes < LargePageBytes) {
        ::operator delete(memory);
        return;
    }
    ::operator delete (memory, std::align_val_t{LargePageBytes});
}

} // namespace huespiral
