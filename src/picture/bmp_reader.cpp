#include "picture/bmp_reader.h"

#include <algorithm>
#include <array>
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

// The headers as far as they have been read: more is read only when asked for.
struct Prefix {
    ByteStream& stream;
    std::array<std::uint8_t, FileHeaderSize + 124 + 16> bytes{};
    std::size_t count = 0;
    // Whether the first n bytes are there, reading what is missing.
    bool have(std::size_t n) {
        if (count < n) {
            count += readBytes(stream, bytes.data() + count, n - count);
        }
        return count >= n;
    }
    std::span<const std::uint8_t> span() const { return {bytes.data(), count}; }
};

} // namespace

PictureReadResult readBmp(ByteStream& stream, const PictureSink& sink) {
    Prefix prefix{stream};
    // The file's size when a read came short: all there is.
    auto sizeRead = [&] { return stream.seekable ? stream.size : prefix.count; };
    auto readFailure = [&] { return unreadable(stream.error); };
    if (!prefix.have(2)) {
        if (!stream.error.empty()) {
            return readFailure();
        }
        return unreadable("truncated: the file is " + bytes(sizeRead()) + ", too short for a BMP signature");
    }
    if (prefix.bytes[0] != 'B' || prefix.bytes[1] != 'M') {
        return unreadable("not a BMP file: the signature is not \"BM\"");
    }
    if (!prefix.have(SizeFieldEnd)) {
        if (!stream.error.empty()) {
            return readFailure();
        }
        return unreadable("truncated: the file is " + bytes(sizeRead()) +
                          ", too short to give the size of its header (" + std::to_string(SizeFieldEnd) +
                          " bytes needed)");
    }
    const std::uint32_t infoSize = getU32(prefix.span(), 14);
    if (!knownInfoSize(infoSize)) {
        return unreadable("unsupported information header of " + bytes(infoSize) + " (" + knownInfoSizeList() +
                          " expected)");
    }
    const std::size_t headerSize = FileHeaderSize + infoSize;
    if (!prefix.have(headerSize)) {
        if (!stream.error.empty()) {
            return readFailure();
        }
        return unreadable("truncated: the file is " + bytes(sizeRead()) + ", shorter than its " +
                          std::to_string(headerSize) + "-byte header");
    }
    const std::span<const std::uint8_t> file = prefix.span();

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
        return unreadable(std::to_string(planes) + " colour planes (1 expected)");
    }
    if (bitsPerPixel != 24 && (core || bitsPerPixel != 32)) {
        return unreadable((core ? "not 24-bit: " : "not 24- or 32-bit: ") + std::to_string(bitsPerPixel) +
                          " bits per pixel");
    }
    if (compression != Uncompressed && compression != BitFields && compression != AlphaBitFields) {
        return unreadable("compressed (method " + std::to_string(compression) +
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
            if (!prefix.have(dataFrom)) {
                if (!stream.error.empty()) {
                    return readFailure();
                }
                return unreadable("truncated: the file is " + bytes(sizeRead()) +
                                  ", shorter than its header and masks (" + bytes(dataFrom) + ")");
            }
        }
        const std::span<const std::uint8_t> masks = prefix.span();
        const char* names[] = {"red", "green", "blue"};
        int at[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t mask = getU32(masks, masksAt + 4 * i);
            at[i] = maskByte(mask, pixelBytes);
            if (at[i] < 0) {
                return unreadable(std::string(names[i]) + " mask " + hex(mask) + " is not one whole byte of the " +
                                  std::to_string(bitsPerPixel) +
                                  "-bit pixel: only 8-bit masks on byte bounds are read");
            }
        }
        if (at[0] == at[1] || at[0] == at[2] || at[1] == at[2]) {
            return unreadable("red, green and blue masks " + hex(getU32(masks, masksAt)) + ", " +
                              hex(getU32(masks, masksAt + 4)) + ", " + hex(getU32(masks, masksAt + 8)) + " overlap");
        }
        channels = {static_cast<std::size_t>(at[0]), static_cast<std::size_t>(at[1]), static_cast<std::size_t>(at[2])};
    }

    if (width < 0) {
        return unreadable("negative width " + std::to_string(width));
    }
    if (dataOffset < dataFrom) {
        return unreadable("pixel data offset " + std::to_string(dataOffset) + " lies inside the " +
                          std::to_string(dataFrom) + "-byte header");
    }
    auto beyondEnd = [&](std::uint64_t size) {
        return unreadable("pixel data offset " + std::to_string(dataOffset) + " lies beyond the end of the file (" +
                          bytes(size) + ")");
    };
    if (stream.seekable && dataOffset > stream.size) {
        return beyondEnd(stream.size);
    }

    // Both sizes are at most 2^31, so a row (< 2^34 bytes) times the height
    // stays below 2^65 / 2: the comparison with the bytes present cannot wrap.
    const bool topDown = height < 0;
    const auto columns = static_cast<std::uint64_t>(width);
    const std::uint64_t rows = topDown ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{height})
                                       : static_cast<std::uint64_t>(height);
    const std::uint64_t rowSize = (pixelBytes * columns + 3) / 4 * 4;
    const std::uint64_t needed = rowSize * rows;
    auto truncated = [&](std::uint64_t available) {
        return unreadable("truncated: " + std::to_string(width) + " x " + std::to_string(rows) +
                          (topDown ? " (top-down)" : "") + " needs " + bytes(needed) + " of rows from offset " +
                          std::to_string(dataOffset) + ", only " + std::to_string(available) + " follow");
    };
    if (stream.seekable && needed > stream.size - dataOffset) {
        return truncated(stream.size - dataOffset);
    }
    // Read on to where the rows start (a file's size was checked above; a
    // pipe's shows here), and for a pipe to where they end.
    if (!skipBytes(stream, dataOffset - stream.position)) {
        return stream.error.empty() ? beyondEnd(stream.position) : readFailure();
    }
    auto cutShort = [&] { return stream.error.empty() ? truncated(stream.position - dataOffset) : readFailure(); };

    if (columns * rows > DecodedPixelLimit) {
        if (!stream.seekable && !skipBytes(stream, needed)) {
            return cutShort();
        }
        PictureReadResult tooLarge =
            unreadable(std::to_string(width) + " x " + std::to_string(rows) + " is " + std::to_string(columns * rows) +
                       " pixels, more than the " + std::to_string(DecodedPixelLimit) +
                       " colours of the largest palette: not decoded");
        tooLarge.width = static_cast<std::uint32_t>(width);
        tooLarge.height = static_cast<std::uint32_t>(rows);
        tooLarge.tooManyPixels = true;
        return tooLarge;
    }

    // At most DecodedPixelLimit pixels, so every count below fits.
    const auto rowCount = static_cast<std::uint32_t>(rows);
    const auto columnCount = static_cast<std::uint32_t>(columns);
    if (sink.start) {
        sink.start(columnCount, rowCount);
    }
    std::vector<std::uint8_t> stored(std::min<std::size_t>(PiecePixels, columnCount) * pixelBytes);
    std::vector<std::uint8_t> rgb(std::min<std::size_t>(PiecePixels, columnCount) * 3);
    const std::uint64_t padding = rowSize - pixelBytes * columns;
    // A seekable bottom-up file is read top row first, so that its pixels come
    // in the order a viewer reads them; anything else as it is stored.
    const bool fromTheTop = stream.seekable && !topDown;
    // A zero width gives empty rows, however many the height claims.
    for (std::uint32_t i = 0; columnCount != 0 && i < rowCount; ++i) {
        const std::uint32_t storedRow = fromTheTop ? rowCount - 1 - i : i;
        const std::uint32_t row = topDown ? storedRow : rowCount - 1 - storedRow;
        for (std::uint32_t column = 0; column < columnCount;) {
            const std::size_t count = std::min<std::size_t>(PiecePixels, columnCount - column);
            const std::size_t length = count * pixelBytes;
            if (fromTheTop) {
                if (!readAt(stream, dataOffset + storedRow * rowSize + column * pixelBytes, stored.data(), length)) {
                    return readFailure();
                }
            } else if (readBytes(stream, stored.data(), length) != length) {
                return cutShort();
            }
            for (std::size_t in = 0, out = 0; out < count * 3; in += pixelBytes, out += 3) {
                rgb[out] = stored[in + channels.red];
                rgb[out + 1] = stored[in + channels.green];
                rgb[out + 2] = stored[in + channels.blue];
            }
            sink.row(PictureRow{row, column, 1, count, rgb.data(), nullptr});
            column += static_cast<std::uint32_t>(count);
        }
        if (!fromTheTop && padding > 0 && !skipBytes(stream, padding)) {
            return cutShort();
        }
    }
    return {true, columnCount, rowCount, {}, false};
}

} // namespace huespiral
