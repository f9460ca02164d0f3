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
    std::array<std::uint8_t, FileHeaderSize + 124 + 16> bytes{};
    std::size_t count = 0;
    std::span<const std::uint8_t> span() const { return {bytes.data(), count}; }
};

// What the headers say of the rows.
struct BmpLayout {
    std::uint32_t infoSize = 0;   // bytes
    bool core = false;            // OS/2 1.x's header
    std::uint32_t dataOffset = 0; // bytes from the start of the file
    std::int32_t width = 0;       // pixels, as stored
    std::int32_t height = 0;      // pixels, as stored: negative when top-down
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = Uncompressed;
    std::size_t pixelBytes = 0; // 3 or 4
    std::size_t dataFrom = 0;   // bytes of the headers and masks: where the rows may start
    ChannelBytes channels;
    bool topDown = false;
    std::uint64_t columns = 0; // pixels
    std::uint64_t rows = 0;    // pixels
    std::uint64_t rowSize = 0; // bytes, padding included
    std::uint64_t needed = 0;  // bytes of all the rows
};

// One read's state from stage to stage; a stage that returns false has put
// the failure in `result`.
struct BmpRead {
    ByteStream& stream;
    Prefix prefix;
    BmpLayout layout;
    PictureReadResult result;
};

bool fail(BmpRead& read, std::string message) {
    read.result = unreadable(std::move(message));
    return false;
}

bool failRead(BmpRead& read) { return fail(read, read.stream.error); }

// Whether the first n bytes are there, reading what is missing; when not,
// the file is `tooShort` (", too short for ...").
bool have(BmpRead& read, std::size_t n, const std::string& tooShort) {
    Prefix& prefix = read.prefix;
    if (prefix.count < n) {
        prefix.count += readBytes(read.stream, prefix.bytes.data() + prefix.count, n - prefix.count);
    }
    if (prefix.count >= n) {
        return true;
    }
    if (!read.stream.error.empty()) {
        return failRead(read);
    }
    // A read came short: the file's size is all there is.
    return fail(read, "truncated: the file is " + bytes(prefix.count) + tooShort);
}

// The signature and the fields of the information header.
bool readHeader(BmpRead& read) {
    if (!have(read, 2, ", too short for a BMP signature")) {
        return false;
    }
    if (read.prefix.bytes[0] != 'B' || read.prefix.bytes[1] != 'M') {
        return fail(read, "not a BMP file: the signature is not \"BM\"");
    }
    if (!have(read, SizeFieldEnd,
              ", too short to give the size of its header (" + std::to_string(SizeFieldEnd) + " bytes needed)")) {
        return false;
    }
    BmpLayout& layout = read.layout;
    layout.infoSize = getU32(read.prefix.span(), 14);
    if (!knownInfoSize(layout.infoSize)) {
        return fail(read, "unsupported information header of " + bytes(layout.infoSize) + " (" + knownInfoSizeList() +
                              " expected)");
    }
    layout.dataFrom = FileHeaderSize + layout.infoSize;
    if (!have(read, layout.dataFrom, ", shorter than its " + std::to_string(layout.dataFrom) + "-byte header")) {
        return false;
    }
    const std::span<const std::uint8_t> file = read.prefix.span();
    // The core header holds unsigned 16-bit sizes (its rows always stored
    // bottom-up) and no compression field; the others signed 32-bit sizes.
    const bool core = layout.infoSize == CoreHeaderSize;
    layout.core = core;
    layout.dataOffset = getU32(file, 10);
    layout.width = core ? getU16(file, 18) : getI32(file, 18);
    layout.height = core ? getU16(file, 20) : getI32(file, 22);
    const std::uint16_t planes = getU16(file, core ? 22 : 26);
    layout.bitsPerPixel = getU16(file, core ? 24 : 28);
    layout.compression = core ? Uncompressed : getU32(file, 30);
    if (planes != 1) {
        return fail(read, std::to_string(planes) + " colour planes (1 expected)");
    }
    if (layout.bitsPerPixel != 24 && (core || layout.bitsPerPixel != 32)) {
        return fail(read, (core ? "not 24-bit: " : "not 24- or 32-bit: ") + std::to_string(layout.bitsPerPixel) +
                              " bits per pixel");
    }
    const std::uint32_t compression = layout.compression;
    if (compression != Uncompressed && compression != BitFields && compression != AlphaBitFields) {
        return fail(read, "compressed (method " + std::to_string(compression) +
                              "): only uncompressed and bit-field pictures are read");
    }
    layout.pixelBytes = layout.bitsPerPixel / 8u;
    return true;
}

// Where the bit fields put red, green and blue in a pixel.
bool readMasks(BmpRead& read) {
    BmpLayout& layout = read.layout;
    if (layout.compression == Uncompressed) {
        return true;
    }
    // Headers of 52 bytes and more hold the masks; after the 40-byte header
    // they follow it, three or (with alpha) four of them.
    const std::size_t masksAt = MasksAfterInfoHeader;
    if (layout.infoSize == InfoHeaderSize) {
        layout.dataFrom += layout.compression == AlphaBitFields ? 16 : 12;
        if (!have(read, layout.dataFrom, ", shorter than its header and masks (" + bytes(layout.dataFrom) + ")")) {
            return false;
        }
    }
    const std::span<const std::uint8_t> masks = read.prefix.span();
    const char* names[] = {"red", "green", "blue"};
    int at[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t mask = getU32(masks, masksAt + 4 * i);
        at[i] = maskByte(mask, layout.pixelBytes);
        if (at[i] < 0) {
            return fail(read, std::string(names[i]) + " mask " + hex(mask) + " is not one whole byte of the " +
                                  std::to_string(layout.bitsPerPixel) +
                                  "-bit pixel: only 8-bit masks on byte bounds are read");
        }
    }
    if (at[0] == at[1] || at[0] == at[2] || at[1] == at[2]) {
        return fail(read, "red, green and blue masks " + hex(getU32(masks, masksAt)) + ", " +
                              hex(getU32(masks, masksAt + 4)) + ", " + hex(getU32(masks, masksAt + 8)) + " overlap");
    }
    layout.channels = {static_cast<std::size_t>(at[0]), static_cast<std::size_t>(at[1]),
                       static_cast<std::size_t>(at[2])};
    return true;
}

bool beyondTheEnd(BmpRead& read, std::uint64_t size) {
    return fail(read, "pixel data offset " + std::to_string(read.layout.dataOffset) +
                          " lies beyond the end of the file (" + bytes(size) + ")");
}

// The rows cut short after `available` of their bytes, or a read failed.
bool cutShort(BmpRead& read, std::uint64_t available) {
    if (!read.stream.error.empty()) {
        return failRead(read);
    }
    const BmpLayout& layout = read.layout;
    return fail(read, "truncated: " + std::to_string(layout.width) + " x " + std::to_string(layout.rows) +
                          (layout.topDown ? " (top-down)" : "") + " needs " + bytes(layout.needed) +
                          " of rows from offset " + std::to_string(layout.dataOffset) + ", only " +
                          std::to_string(available) + " follow");
}

// The size of the rows judged, and the stream brought to where they start;
// a picture of too many pixels is refused at its header, by name as through
// a pipe, whatever follows it.
bool placeRows(BmpRead& read) {
    BmpLayout& layout = read.layout;
    ByteStream& stream = read.stream;
    if (layout.width < 0) {
        return fail(read, "negative width " + std::to_string(layout.width));
    }
    if (layout.dataOffset < layout.dataFrom) {
        return fail(read, "pixel data offset " + std::to_string(layout.dataOffset) + " lies inside the " +
                              std::to_string(layout.dataFrom) + "-byte header");
    }
    // Both sizes are at most 2^31, so a row (< 2^34 bytes) times the height
    // stays below 2^65 / 2: the count of bytes needed cannot wrap.
    layout.topDown = layout.height < 0;
    layout.columns = static_cast<std::uint64_t>(layout.width);
    layout.rows = layout.topDown ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{layout.height})
                                 : static_cast<std::uint64_t>(layout.height);
    layout.rowSize = (layout.pixelBytes * layout.columns + 3) / 4 * 4;
    layout.needed = layout.rowSize * layout.rows;
    if (layout.columns * layout.rows > DecodedPixelLimit) {
        read.result = tooManyPixels(static_cast<std::uint32_t>(layout.width), static_cast<std::uint32_t>(layout.rows));
        return false;
    }
    if (!skipBytes(stream, layout.dataOffset - stream.position)) {
        return stream.error.empty() ? beyondTheEnd(read, stream.position) : failRead(read);
    }
    return true;
}

// Every pixel given to the sink a piece of a row at a time, in the order the
// file stores them, until the sink needs no more.
bool readRows(BmpRead& read, const PictureSink& sink) {
    const BmpLayout& layout = read.layout;
    ByteStream& stream = read.stream;
    // At most DecodedPixelLimit pixels, so every count below fits.
    const auto rowCount = static_cast<std::uint32_t>(layout.rows);
    const auto columnCount = static_cast<std::uint32_t>(layout.columns);
    const std::size_t pixelBytes = layout.pixelBytes;
    const ChannelBytes channels = layout.channels;
    if (sink.start) {
        sink.start(columnCount, rowCount);
    }
    std::vector<std::uint8_t> stored(std::min<std::size_t>(PiecePixels, columnCount) * pixelBytes);
    std::vector<std::uint8_t> rgb(std::min<std::size_t>(PiecePixels, columnCount) * 3);
    const std::uint64_t padding = layout.rowSize - pixelBytes * layout.columns;
    // A zero width gives empty rows, however many the height claims.
    for (std::uint32_t storedRow = 0; columnCount != 0 && storedRow < rowCount; ++storedRow) {
        const std::uint32_t row = layout.topDown ? storedRow : rowCount - 1 - storedRow;
        for (std::uint32_t column = 0; column < columnCount;) {
            const std::size_t count = std::min<std::size_t>(PiecePixels, columnCount - column);
            const std::size_t length = count * pixelBytes;
            if (readBytes(stream, stored.data(), length) != length) {
                return cutShort(read, stream.position - layout.dataOffset);
            }
            for (std::size_t in = 0, out = 0; out < count * 3; in += pixelBytes, out += 3) {
                rgb[out] = stored[in + channels.red];
                rgb[out + 1] = stored[in + channels.green];
                rgb[out + 2] = stored[in + channels.blue];
            }
            if (!sink.row(PictureRow{row, column, 1, count, rgb.data(), nullptr})) {
                read.result = stoppedBySink(columnCount, rowCount);
                return false;
            }
            column += static_cast<std::uint32_t>(count);
        }
        if (padding > 0 && !skipBytes(stream, padding)) {
            return cutShort(read, stream.position - layout.dataOffset);
        }
    }
    read.result = {true, columnCount, rowCount, {}, false, false};
    return true;
}

} // namespace

PictureReadResult readBmp(ByteStream& stream, const PictureSink& sink) {
    BmpRead read{stream, {}, {}, {}};
    if (readHeader(read) && readMasks(read) && placeRows(read)) {
        readRows(read, sink);
    }
    return read.result;
}

} // namespace huespiral
