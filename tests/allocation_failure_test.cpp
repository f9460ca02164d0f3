// A picture whose working memory cannot be obtained mid-write leaves no
// temporary file behind and lets the failure reach the caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "image/bmp.h"
#include "image/publish.h"
#include "test_support.h"

namespace {
// When set, the next allocation of at least this many bytes fails.
std::size_t failAllocationFrom = 0;
} // namespace

void* operator new(std::size_t size) {
    if (failAllocationFrom != 0 && size >= failAllocationFrom) {
        failAllocationFrom = 0;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace huespiral {
namespace {

TEST(BmpFile, MemoryFailureMidWriteLeavesNoTemporaryFile) {
    TemporaryWorkingFolder folder;
    std::filesystem::create_directory("images");
    const std::vector<std::uint8_t> pixels(512 * 512 * 3, 7);
    // The row buffer (tens of kilobytes) is the one allocation made after the
    // temporary file is open; the file name strings are far smaller.
    failAllocationFrom = 16 * 1024;
    const ByteProducer produce = [&](const ByteSink& sink) { return produceBmp(pixels, 512, 512, sink); };
    EXPECT_THROW(publishFile("images/00.bmp", produce), std::bad_alloc);
    failAllocationFrom = 0;
    EXPECT_TRUE(std::filesystem::is_empty("images"));
}

} // namespace
} // namespace huespiral
