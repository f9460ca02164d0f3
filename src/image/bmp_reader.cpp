#include "image/bmp_reader.h"

#include <cstddef>

namespace huespiral {
namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::size_t HeaderSize = FileHeaderSize + InfoHeaderSize;

// Little-endian fields; the caller has checked that `at` + width <= size.
std::uint16_t getU16(std::span<const std::uint8_t> file, std::size_t at) {
    return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

std::uint32_t getU32(std::span<const std::uint8_t> file, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t{file[at + i]} << (8 * i);
    }
    return value;
}

// Width and height are signed in the format; a negative height would mean
// rows stored top-down.
std::int32_t getI32(std::span<const std::uint8_t> file, std::size_t at) {
    return static_cast<std::int32_t>(getU32(file, at));
}

BmpReadResult failure(std::string message) { return {false, {}, std::move(message)}; }

std::string bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

} // namespace

BmpReadResult decodeBmp(std::span<const std::uint8_t> file) {
    const std::size_t size = file.size();
    if (size < 2) {
        return failure("truncated: the file is " + bytes(size) + ", too short for a BMP signature");
    }
    if (file[0] != 'B' || file[1] != 'M') {
        return failure("not a BMP file: the signature is not \"BM\"");
    }
    if (size < FileHeaderSize + 4) {
        return failure("truncated: the file is " + bytes(size) + ", shorter than its 54-byte header");
    }
    const std::uint32_t infoSize = getU32(file, 14);
    if (infoSize < InfoHeaderSize) {
        return failure("information header of " + bytes(infoSize) + " is too small (40 expected)");
    }
    if (infoSize != InfoHeaderSize) {
        return failure("unsupported information header of " + bytes(infoSize) + " (40 expected)");
    }
    if (size < HeaderSize) {
        return failure("truncated: the file is " + bytes(size) + ", shorter than its 54-byte header");
    }

    const std::uint32_t dataOffset = getU32(file, 10);
    const std::int32_t width = getI32(file, 18);
    const std::int32_t height = getI32(file, 22);
    const std::uint16_t planes = getU16(file, 26);
    const std::uint16_t bitsPerPixel = getU16(file, 28);
    const std::uint32_t compression = getU32(file, 30);

    if (planes != 1) {
        return failure(std::to_string(planes) + " colour planes (1 expected)");
    }
    if (bitsPerPixel != 24) {
        return failure("not 24-bit: " + std::to_string(bitsPerPixel) + " bits per pixel");
    }
    if (compression != 0) {
        return failure("compressed (method " + std::to_string(compression) + "): only uncompressed pictures are read");
    }
    if (width < 0) {
        return failure("negative width " + std::to_string(width));
    }
    if (height < 0) {
        return failure("negative height " + std::to_string(height) + ": top-down rows are not read");
    }
    if (dataOffset < HeaderSize) {
        return failure("pixel data offset " + std::to_string(dataOffset) + " lies inside the 54-byte header");
    }
    if (dataOffset > size) {
        return failure("pixel data offset " + std::to_string(dataOffset) + " lies beyond the end of the file (" +
                       bytes(size) + ")");
    }

    // Both sizes are below 2^31, so a row (< 2^33 bytes) times the height
    // stays below 2^64: the comparison with the bytes present cannot wrap.
    const auto columns = static_cast<std::uint64_t>(width);
    const auto rows = static_cast<std::uint64_t>(height);
    const std::uint64_t rowSize = 3 * columns + columns % 4;
    const std::uint64_t needed = rowSize * rows;
    const std::uint64_t available = size - dataOffset;
    if (needed > available) {
        return failure("truncated: " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                       bytes(needed) + " of rows from offset " + std::to_string(dataOffset) + ", only " +
                       std::to_string(available) + " follow");
    }

    // needed <= size, so every count below fits in std::size_t and the
    // picture is never larger than the file.
    BmpReadResult result;
    result.read = true;
    result.image.width = static_cast<std::uint32_t>(width);
    result.image.height = static_cast<std::uint32_t>(height);
    const auto rowBytes = static_cast<std::size_t>(3 * columns);
    const auto storedRow = static_cast<std::size_t>(rowSize);
    result.image.pixels.resize(rowBytes * static_cast<std::size_t>(rows));
    // A zero width gives empty rows, however many the height claims.
    for (std::size_t row = 0; rowBytes != 0 && row < rows; ++row) {
        const std::uint8_t* in = file.data() + dataOffset + row * storedRow;
        std::uint8_t* out = result.image.pixels.data() + row * rowBytes;
        // Stored blue, green, red; held red, green, blue.
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
        }
    }
    return result;
}

} // namespace huespiral
