#include "image/bmp_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace huespiral {
namespace {

constexpr std::size_t FileHeaderSize = 14;
// OS/2 1.x's BITMAPCOREHEADER: 16-bit sizes, no compression, no masks.
constexpr std::uint32_t CoreHeaderSize = 12;
// Windows' BITMAPINFOHEADER and the longer headers that begin like it.
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::size_t MasksAfterInfoHeader = FileHeaderSize + InfoHeaderSize;
// The file header and the information header's own size field: what must be
// present before anything else can be read.
constexpr std::size_t SizeFieldEnd = FileHeaderSize + 4;

// Compression methods: none, and bit fields with three or four masks.
constexpr std::uint32_t Uncompressed = 0;
constexpr std::uint32_t BitFields = 3;
constexpr std::uint32_t AlphaBitFields = 6;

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

// Width and height are signed in the format; a negative height means rows
// stored top-down.
std::int32_t getI32(std::span<const std::uint8_t> file, std::size_t at) {
    return static_cast<std::int32_t>(getU32(file, at));
}

BmpReadResult failure(std::string message) { return {false, {}, std::move(message)}; }

std::string bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string hex(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

constexpr std::uint32_t KnownInfoSizes[] = {CoreHeaderSize, InfoHeaderSize, 52, 56, 108, 124};

bool knownInfoSize(std::uint32_t size) {
    return std::find(std::begin(KnownInfoSizes), std::end(KnownInfoSizes), size) != std::end(KnownInfoSizes);
}

// "12, 40, 52, 56, 108 or 124", for messages.
std::string knownInfoSizeList() {
    std::string list;
    for (std::size_t i = 0; i < std::size(KnownInfoSizes); ++i) {
        list += (i == 0 ? "" : i + 1 == std::size(KnownInfoSizes) ? " or " : ", ") + std::to_string(KnownInfoSizes[i]);
    }
    return list;
}

// Where in a stored pixel the red, green and blue bytes are.
struct ChannelBytes {
    std::size_t red = 2;
    std::size_t green = 1;
    std::size_t blue = 0;
};

// The byte a mask covers, or -1 when it is not exactly one byte of the pixel.
int maskByte(std::uint32_t mask, std::size_t pixelBytes) {
    for (std::size_t byte = 0; byte < pixelBytes; ++byte) {
        if (mask == std::uint32_t{0xFF} << (8 * byte)) {
            return static_cast<int>(byte);
        }
    }
    return -1;
}

} // namespace

BmpReadResult decodeBmp(std::span<const std::uint8_t> file) {
    const std::size_t size = file.size();
    if (size < 2) {
        return failure("truncated: the file is " + bytes(size) + ", too short for a BMP signature");
    }
    if (file[0] != 'B' || file[1] != 'M') {
        return failure("not a BMP file: the signature is not \"BM\"");
    }
    if (size < SizeFieldEnd) {
        return failure("truncated: the file is " + bytes(size) + ", too short to give the size of its header (" +
                       std::to_string(SizeFieldEnd) + " bytes needed)");
    }
    const std::uint32_t infoSize = getU32(file, 14);
    if (!knownInfoSize(infoSize)) {
        return failure("unsupported information header of " + bytes(infoSize) + " (" + knownInfoSizeList() +
                       " expected)");
    }
    const std::size_t headerSize = FileHeaderSize + infoSize;
    if (size < headerSize) {
        return failure("truncated: the file is " + bytes(size) + ", shorter than its " + std::to_string(headerSize) +
                       "-byte header");
    }

    // The core header holds unsigned 16-bit sizes (its rows always stored
    // bottom-up) and no compression field; the others signed 32-bit sizes.
    const bool core = infoSize == CoreHeaderSize;
    const std::uint32_t dataOffset = getU32(file, 10);
    const std::int32_t width = core ? getU16(file, 18) : getI32(file, 18);
    const std::int32_t height = core ? getU16(file, 20) : getI32(file, 22);
    const std::uint16_t planes = getU16(file, core ? 22 : 26);
    const std::uint16_t bitsPerPixel = getU16(file, core ? 24 : 28);
    const std::uint32_t compression = core ? Uncompressed : getU32(file, 30);

    if (planes != 1) {
        return failure(std::to_string(planes) + " colour planes (1 expected)");
    }
    if (bitsPerPixel != 24 && (core || bitsPerPixel != 32)) {
        return failure((core ? "not 24-bit: " : "not 24- or 32-bit: ") + std::to_string(bitsPerPixel) +
                       " bits per pixel");
    }
    if (compression != Uncompressed && compression != BitFields && compression != AlphaBitFields) {
        return failure("compressed (method " + std::to_string(compression) +
                       "): only uncompressed and bit-field pictures are read");
    }
    const std::size_t pixelBytes = bitsPerPixel / 8u;

    // Headers of 52 bytes and more hold the masks; after the 40-byte header
    // they follow it, three or (with alpha) four of them.
    std::size_t dataFrom = headerSize;
    ChannelBytes channels;
    if (compression != Uncompressed) {
        const std::size_t masksAt = MasksAfterInfoHeader;
        if (infoSize == InfoHeaderSize) {
            dataFrom += compression == AlphaBitFields ? 16 : 12;
            if (size < dataFrom) {
                return failure("truncated: the file is " + bytes(size) + ", shorter than its header and masks (" +
                               bytes(dataFrom) + ")");
            }
        }
        const char* names[] = {"red", "green", "blue"};
        int at[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t mask = getU32(file, masksAt + 4 * i);
            at[i] = maskByte(mask, pixelBytes);
            if (at[i] < 0) {
                return failure(std::string(names[i]) + " mask " + hex(mask) + " is not one whole byte of the " +
                               std::to_string(bitsPerPixel) + "-bit pixel: only 8-bit masks on byte bounds are read");
            }
        }
        if (at[0] == at[1] || at[0] == at[2] || at[1] == at[2]) {
            return failure("red, green and blue masks " + hex(getU32(file, masksAt)) + ", " +
                           hex(getU32(file, masksAt + 4)) + ", " + hex(getU32(file, masksAt + 8)) + " overlap");
        }
        channels = {static_cast<std::size_t>(at[0]), static_cast<std::size_t>(at[1]), static_cast<std::size_t>(at[2])};
    }

    if (width < 0) {
        return failure("negative width " + std::to_string(width));
    }
    if (dataOffset < dataFrom) {
        return failure("pixel data offset " + std::to_string(dataOffset) + " lies inside the " +
                       std::to_string(dataFrom) + "-byte header");
    }
    if (dataOffset > size) {
        return failure("pixel data offset " + std::to_string(dataOffset) + " lies beyond the end of the file (" +
                       bytes(size) + ")");
    }

    // Both sizes are at most 2^31, so a row (< 2^34 bytes) times the height
    // stays below 2^65 / 2: the comparison with the bytes present cannot wrap.
    const bool topDown = height < 0;
    const auto columns = static_cast<std::uint64_t>(width);
    const std::uint64_t rows = topDown ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{height})
                                       : static_cast<std::uint64_t>(height);
    const std::uint64_t rowSize = (pixelBytes * columns + 3) / 4 * 4;
    const std::uint64_t needed = rowSize * rows;
    const std::uint64_t available = size - dataOffset;
    if (needed > available) {
        return failure("truncated: " + std::to_string(width) + " x " + std::to_string(rows) +
                       (topDown ? " (top-down)" : "") + " needs " + bytes(needed) + " of rows from offset " +
                       std::to_string(dataOffset) + ", only " + std::to_string(available) + " follow");
    }

    if (columns * rows > DecodedPixelLimit) {
        BmpReadResult tooLarge;
        tooLarge.error = std::to_string(width) + " x " + std::to_string(rows) + " is " +
                         std::to_string(columns * rows) + " pixels, more than the " +
                         std::to_string(DecodedPixelLimit) + " colours of the largest palette: not decoded";
        tooLarge.image.width = static_cast<std::uint32_t>(width);
        tooLarge.image.height = static_cast<std::uint32_t>(rows);
        tooLarge.tooManyPixels = true;
        return tooLarge;
    }

    // needed <= size, so every count below fits in std::size_t and the
    // picture is never larger than the file.
    BmpReadResult result;
    result.read = true;
    result.image.width = static_cast<std::uint32_t>(width);
    result.image.height = static_cast<std::uint32_t>(rows);
    const auto rowBytes = static_cast<std::size_t>(3 * columns);
    const auto storedRow = static_cast<std::size_t>(rowSize);
    const auto rowCount = static_cast<std::size_t>(rows);
    result.image.pixels.resize(rowBytes * rowCount);
    // A zero width gives empty rows, however many the height claims.
    for (std::size_t row = 0; rowBytes != 0 && row < rowCount; ++row) {
        const std::uint8_t* in = file.data() + dataOffset + row * storedRow;
        // Held top row first, whichever way the file stores them.
        std::uint8_t* out = result.image.pixels.data() + (topDown ? row : rowCount - 1 - row) * rowBytes;
        for (std::size_t i = 0, o = 0; o < rowBytes; i += pixelBytes, o += 3) {
            out[o] = in[i + channels.red];
            out[o + 1] = in[i + channels.green];
            out[o + 2] = in[i + channels.blue];
        }
    }
    return result;
}

} // namespace huespiral
