#include "picture/png_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <spng.h>
#include <zlib.h>

#include "picture/png_chunks.h"

namespace huespiral {
namespace {

constexpr std::size_t InputPiece = 65536;  // compressed bytes read at a time
constexpr std::size_t OutputPiece = 65536; // inflated bytes unfiltered at a time

struct ZStreamEnd {
    z_stream* z;
    ~ZStreamEnd() { inflateEnd(z); }
};

// Unfiltered bytes of a row turned into the pixels the sink takes.
struct PixelPieces {
    const PngRowsFormat& format;
    const PictureSink& sink;
    std::size_t channels = 0;
    std::vector<std::uint8_t> raw = {}; // unfiltered bytes of the piece being collected
    std::size_t pieceBytes = 0;         // of a whole piece of PiecePixels pixels
    std::uint32_t row = 0;
    std::uint32_t column = 0; // of the piece's first pixel
    std::vector<std::uint8_t> rgb = {};
    std::vector<std::uint16_t> samples = {};

    // Gives the `pixels` pixels whose bytes `raw` holds.
    void give(std::size_t pixels) {
        const bool wide = format.depth == 16;
        const std::uint8_t* in = raw.data();
        for (std::size_t i = 0; i < pixels; ++i) {
            if (wide) {
                const std::uint8_t* pixel = in + i * channels * 2;
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    // Grey (with or without alpha) is its one sample three times.
                    const std::uint8_t* sample = pixel + (channels < 3 ? 0 : channel * 2);
                    samples[i * 3 + channel] = static_cast<std::uint16_t>((sample[0] << 8) | sample[1]);
                    rgb[i * 3 + channel] = sample[0];
                }
            } else if (format.depth == 8 && channels >= 3) {
                std::memcpy(&rgb[i * 3], in + i * channels, 3);
            } else if (format.depth == 8 && format.colourType != SPNG_COLOR_TYPE_INDEXED) {
                std::memset(&rgb[i * 3], in[i * channels], 3);
            } else {
                // Samples of fewer bits, packed from the byte's high bits down.
                const std::size_t bit = i * format.depth;
                const unsigned mask = (1u << format.depth) - 1;
                const unsigned value = (in[bit / 8] >> (8 - format.depth - bit % 8)) & mask;
                if (format.colourType == SPNG_COLOR_TYPE_INDEXED) {
                    std::memcpy(&rgb[i * 3], format.palette[value].data(), 3);
                } else {
                    std::memset(&rgb[i * 3], static_cast<int>(value * 255 / mask), 3);
                }
            }
        }
        sink.row(PictureRow{row, column, 1, pixels, rgb.data(), wide ? samples.data() : nullptr});
    }
};

// The crc-32 of a picture-data chunk before its data: of its name.
std::uint32_t dataChunkCrc() { return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4)); }

// One read's state from stage to stage; a stage that returns false has put
// the end of the read in `result`.
struct RowsRead {
    ByteStream& stream;
    const PngRowsFormat& format;
    PixelPieces pieces;
    std::size_t rowBytes = 0; // stored, without the filter byte
    std::size_t back = 0;     // bytes from a pixel to the one it is filtered against: at least one
    z_stream z{};
    // The row above, unfiltered, overwritten in place by the row being read;
    // the last `back` bytes of the row being read and of the row above it.
    std::vector<std::uint8_t> above = {};
    std::uint8_t left[8] = {};
    std::uint8_t upLeft[8] = {};
    std::vector<std::uint8_t> in = {};
    std::vector<std::uint8_t> out = {};
    std::uint64_t chunkLeft = 0; // bytes of the chunk's data not read yet
    std::uint32_t crc = 0;       // of the chunk so far
    std::uint32_t row = 0;       // being read
    bool streamEnded = false;
    std::size_t at = 0; // bytes of the row read, its filter byte first
    int filter = 0;
    std::size_t inPiece = 0; // bytes of pieces.raw filled
    PngRowsResult result = {};
};

bool fail(RowsRead& read, int code) {
    read.result.code = code;
    read.result.afterRows = read.row == read.format.height && read.streamEnded;
    return false;
}

// The buffers sized for the format's rows and pieces.
void startRows(RowsRead& read, std::uint32_t firstLength) {
    const PngRowsFormat& format = read.format;
    const std::size_t channels = read.pieces.channels;
    const std::uint64_t rowBits = std::uint64_t{format.width} * channels * format.depth;
    read.rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
    read.back = std::max<std::size_t>(1, channels * format.depth / 8);
    PixelPieces& pieces = read.pieces;
    pieces.pieceBytes = PiecePixels * channels * format.depth / 8;
    pieces.raw.resize(std::min(pieces.pieceBytes, read.rowBytes));
    const std::size_t piecePixels = std::min<std::size_t>(PiecePixels, format.width);
    pieces.rgb.resize(piecePixels * 3);
    pieces.samples.resize(format.depth == 16 ? piecePixels * 3 : 0);
    read.above.resize(format.height > 1 ? read.rowBytes : 0);
    read.in.resize(InputPiece);
    read.out.resize(OutputPiece);
    read.chunkLeft = firstLength;
    read.crc = dataChunkCrc();
}

// At the end of a picture-data chunk: its checksum, then the next chunk's
// header. False when the picture data ends there.
bool nextDataChunk(RowsRead& read) {
    ByteStream& stream = read.stream;
    PngRowsResult& result = read.result;
    std::uint8_t stored[4];
    if (readBytes(stream, stored, 4) != 4) {
        return fail(read, shortReadCode(stream));
    }
    if (read.format.checkChecksums && getU32BigEndian(stored) != read.crc) {
        return fail(read, SPNG_ECHUNK_CRC);
    }
    result.nextLength = readBytes(stream, result.next.data(), 8);
    const bool more = result.nextLength == 8 && std::memcmp(result.next.data() + 4, "IDAT", 4) == 0;
    if (!more) {
        if (read.row < read.format.height) {
            result.code = result.nextLength < 8 ? shortReadCode(stream) : SPNG_EIDAT_TOO_SHORT;
        }
        return false;
    }
    const std::uint32_t length = getU32BigEndian(result.next.data());
    if (length > LargestChunkLength) {
        return fail(read, SPNG_ECHUNK_STDLEN);
    }
    result.nextLength = 0;
    read.chunkLeft = length;
    read.crc = dataChunkCrc();
    return true;
}

// The next compressed bytes of the chunk given to zlib.
bool readCompressed(RowsRead& read) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(read.chunkLeft, read.in.size()));
    if (readBytes(read.stream, read.in.data(), want) != want) {
        return fail(read, shortReadCode(read.stream));
    }
    read.crc = static_cast<std::uint32_t>(crc32(read.crc, read.in.data(), static_cast<uInt>(want)));
    read.chunkLeft -= want;
    read.z.next_in = read.in.data();
    read.z.avail_in = static_cast<uInt>(want);
    return true;
}

// A run of `run` filtered bytes of the row at `column` unfiltered into `into`.
void unfilterRun(RowsRead& read, const std::uint8_t* filtered, std::size_t column, std::size_t run,
                 std::uint8_t* into) {
    std::uint8_t* up = read.above.empty() ? nullptr : read.above.data() + column;
    const std::size_t back = read.back;
    const int filter = read.filter;
    std::size_t ring = column % back;
    for (std::size_t k = 0; k < run; ++k) {
        const unsigned a = read.left[ring];
        const unsigned b = up != nullptr ? up[k] : 0;
        const unsigned c = read.upLeft[ring];
        unsigned predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
            const int p = static_cast<int>(a + b) - static_cast<int>(c);
            const int pa = std::abs(p - static_cast<int>(a));
            const int pb = std::abs(p - static_cast<int>(b));
            const int pc = std::abs(p - static_cast<int>(c));
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        default: break;
        }
        const auto value = static_cast<std::uint8_t>(filtered[k] + predicted);
        into[k] = value;
        read.left[ring] = value;
        read.upLeft[ring] = static_cast<std::uint8_t>(b);
        if (up != nullptr) {
            up[k] = value;
        }
        ring = ring + 1 == back ? 0 : ring + 1;
    }
}

// The `produced` inflated bytes unfiltered, and each piece of a row given
// once it is whole. False on an unknown filter.
bool giveRows(RowsRead& read, std::size_t produced) {
    const PngRowsFormat& format = read.format;
    PixelPieces& pieces = read.pieces;
    const std::size_t channels = pieces.channels;
    for (std::size_t i = 0; i < produced && read.row < format.height;) {
        if (read.at == 0) {
            // An unknown filter is refused once its row is whole, so
            // that a stream that breaks inside the row says so first.
            read.filter = read.out[i++];
            read.at = 1;
            std::fill(std::begin(read.left), std::end(read.left), 0);
            std::fill(std::begin(read.upLeft), std::end(read.upLeft), 0);
            continue;
        }
        // A run of the row's bytes within this output and this piece.
        const std::size_t column = read.at - 1;
        const std::size_t run = std::min({produced - i, read.rowBytes - column, pieces.raw.size() - read.inPiece});
        unfilterRun(read, read.out.data() + i, column, run, pieces.raw.data() + read.inPiece);
        i += run;
        read.at += run;
        read.inPiece += run;
        const bool rowDone = read.at == read.rowBytes + 1;
        const bool pieceDone = read.inPiece == pieces.raw.size() || rowDone;
        if (pieceDone && read.filter <= 4) {
            const std::size_t firstPixel = column + run - read.inPiece; // in bytes: the piece's first
            const std::size_t pixels =
                rowDone ? format.width - static_cast<std::size_t>(firstPixel * 8 / (channels * format.depth))
                        : PiecePixels;
            pieces.row = read.row;
            pieces.column = static_cast<std::uint32_t>(firstPixel * 8 / (channels * format.depth));
            pieces.give(pixels);
        }
        if (pieceDone) {
            read.inPiece = 0;
        }
        if (rowDone) {
            if (read.filter > 4) {
                return fail(read, SPNG_EFILTER);
            }
            ++read.row;
            read.at = 0;
        }
    }
    return true;
}

} // namespace

PngRowsResult readPngRows(ByteStream& stream, std::uint32_t firstLength, const PngRowsFormat& format,
                          const PictureSink& sink) {
    RowsRead read{stream, format, PixelPieces{format, sink, channelsOf(format.colourType)}};
    z_stream& z = read.z;
    if (const int code = inflateInit(&z); code != Z_OK) {
        if (code == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        read.result.code = SPNG_EZLIB_INIT;
        return read.result;
    }
    const ZStreamEnd end{&z};
    if (!format.checkChecksums) {
        inflateValidate(&z, 0);
    }
    startRows(read, firstLength);
    while (true) {
        if (z.avail_in == 0 && read.chunkLeft == 0) {
            if (!nextDataChunk(read)) {
                return read.result;
            }
            continue;
        }
        if (z.avail_in == 0 && !readCompressed(read)) {
            return read.result;
        }
        if (read.streamEnded) {
            // Whatever follows the compressed stream is read, checked and
            // not used.
            z.avail_in = 0;
            continue;
        }
        z.next_out = read.out.data();
        z.avail_out = static_cast<uInt>(read.out.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        if (code == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        read.streamEnded = code == Z_STREAM_END;
        if (!giveRows(read, read.out.size() - z.avail_out)) {
            return read.result;
        }
        // The rows made before a broken stream come first, as they would
        // a row at a time.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            fail(read, code == Z_DATA_ERROR ? SPNG_EIDAT_STREAM : SPNG_EZLIB);
            return read.result;
        }
        if (read.streamEnded && read.row < format.height) {
            fail(read, SPNG_EIDAT_TOO_SHORT);
            return read.result;
        }
        if (code == Z_BUF_ERROR && z.avail_in != 0) {
            read.result.code = SPNG_EZLIB; // no progress with input left: cannot happen with room to write
            return read.result;
        }
    }
}

} // namespace huespiral
