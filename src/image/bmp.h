// Uncompressed 24-bit BMP output of a picture held as rows of red, green,
// blue bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace huespiral {

// Bytes per stored row: 3 * width + (width mod 4), a multiple of four.
std::uint32_t bmpRowSize(std::uint32_t width);

// Hands the whole file, header first, to `sink` in file order: the header,
// then blocks of as many whole rows as fit in 64 KiB (one row where a row is
// longer); stops early when sink returns false.
// Returns false when it stopped early. pixels.size() == width * height * 3.
bool produceBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                const std::function<bool(std::span<const std::uint8_t>)>& sink);

// The whole file in memory.
std::vector<std::uint8_t> encodeBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

struct BmpWriteResult {
    bool written = false;
    std::string error; // the system's reason when not written
};

// The moments of a file write, in order, at which BmpWriteOptions::observe
// is called.
enum class BmpWriteStage {
    Opened,       // the new file is open, nothing written yet
    BlockWritten, // one more block has reached the file
    Written,      // every byte written, the file not yet given its name
    Naming,       // the temporary name exists; catchable signals are held back
};

// How writeBmp goes about its work; the defaults are what the program uses,
// the other settings let tests reach the rare paths.
struct BmpWriteOptions {
    // false: always through a named temporary file, as where the file system
    // offers no files without a name.
    bool unnamedFile = true;
    // The part of each temporary name that differs between attempts; empty:
    // random numbers from the system.
    std::function<std::uint64_t()> nameSuffix;
    // Called at each stage when set.
    std::function<void(BmpWriteStage)> observe;
};

// Writes the file at path so that it appears there only once complete: where
// the file system allows, into a file without a name in the target's folder,
// named at the end; elsewhere through a named temporary file beside it. A
// failure leaves no partial or temporary file and any older file of that
// name as it was. The directory is never created.
BmpWriteResult writeBmp(std::span<const std::uint8_t> pixels, const std::string& path, std::uint32_t width,
                        std::uint32_t height, const BmpWriteOptions& options = {});

// Makes SIGINT, SIGTERM and SIGHUP first remove the named temporary file a
// write has in progress, then end the process as the signal would have; a
// signal the process ignores stays ignored.
void removeTemporaryFileOnSignals();

// Removes the named temporary file a write has in progress, if any. Uses
// only async-signal-safe calls, so a signal or new-handler may call it.
void removeTemporaryFileInProgress() noexcept;

} // namespace huespiral
