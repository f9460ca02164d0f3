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

} // namespace

PngRowsResult readPngRows(ByteStream& stream, std::uint32_t firstLength, const PngRowsFormat& format,
                          const PictureSink& sink) {
    PngRowsResult result;
    const std::size_t channels = channelsOf(format.colourType);
    const std::uint64_t rowBits = std::uint64_t{format.width} * channels * format.depth;
    const auto rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
    // Bytes from a pixel to the one it is filtered against: at least one.
    const std::size_t back = std::max<std::size_t>(1, channels * format.depth / 8);

    z_stream z{};
    if (const int code = inflateInit(&z); code != Z_OK) {
        if (code == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        result.code = SPNG_EZLIB_INIT;
        return result;
    }
    const ZStreamEnd end{&z};
    if (!format.checkChecksums) {
        inflateValidate(&z, 0);
    }

    PixelPieces pieces{format, sink, channels};
    pieces.pieceBytes = PiecePixels * channels * format.depth / 8;
    pieces.raw.resize(std::min(pieces.pieceBytes, rowBytes));
    const std::size_t piecePixels = std::min<std::size_t>(PiecePixels, format.width);
    pieces.rgb.resize(piecePixels * 3);
    pieces.samples.resize(format.depth == 16 ? piecePixels * 3 : 0);

    // The row above, unfiltered, overwritten in place by the row being read;
    // the last `back` bytes of the row being read and of the row above it.
    std::vector<std::uint8_t> above(format.height > 1 ? rowBytes : 0);
    std::uint8_t left[8] = {};
    std::uint8_t upLeft[8] = {};

    std::vector<std::uint8_t> in(InputPiece);
    std::vector<std::uint8_t> out(OutputPiece);
    std::uint64_t chunkLeft = firstLength;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
    std::uint32_t row = 0;
    bool streamEnded = false;
    const auto fail = [&](int code) {
        result.code = code;
        result.afterRows = row == format.height && streamEnded;
        return result;
    };
    std::size_t at = 0; // bytes of the row read, its filter byte first
    int filter = 0;
    std::size_t inPiece = 0; // bytes of pieces.raw filled

    while (true) {
        if (z.avail_in == 0 && chunkLeft == 0) {
            // The end of a picture-data chunk: its checksum, then the next
            // chunk's header.
            std::uint8_t stored[4];
            if (readBytes(stream, stored, 4) != 4) {
                return fail(shortReadCode(stream));
            }
            if (format.checkChecksums && getU32BigEndian(stored) != crc) {
                return fail(SPNG_ECHUNK_CRC);
            }
            result.nextLength = readBytes(stream, result.next.data(), 8);
            const bool more = result.nextLength == 8 && std::memcmp(result.next.data() + 4, "IDAT", 4) == 0;
            if (!more) {
                if (row < format.height) {
                    result.code = result.nextLength < 8 ? shortReadCode(stream) : SPNG_EIDAT_TOO_SHORT;
                }
                return result;
            }
            const std::uint32_t length = getU32BigEndian(result.next.data());
            if (length > LargestChunkLength) {
                return fail(SPNG_ECHUNK_STDLEN);
            }
            result.nextLength = 0;
            chunkLeft = length;
            crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
            continue;
        }
        if (z.avail_in == 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft, in.size()));
            if (readBytes(stream, in.data(), want) != want) {
                return fail(shortReadCode(stream));
            }
            crc = static_cast<std::uint32_t>(crc32(crc, in.data(), static_cast<uInt>(want)));
            chunkLeft -= want;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(want);
        }
        if (streamEnded) {
            // Whatever follows the compressed stream is read, checked and
            // not used.
            z.avail_in = 0;
            continue;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        if (code == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        streamEnded = code == Z_STREAM_END;
        const std::size_t produced = out.size() - z.avail_out;
        for (std::size_t i = 0; i < produced && row < format.height;) {
            if (at == 0) {
                // An unknown filter is refused once its row is whole, so
                // that a stream that breaks inside the row says so first.
                filter = out[i++];
                at = 1;
                std::fill(std::begin(left), std::end(left), 0);
                std::fill(std::begin(upLeft), std::end(upLeft), 0);
                continue;
            }
            // A run of the row's bytes within this output and this piece.
            const std::size_t column = at - 1;
            const std::size_t run = std::min({produced - i, rowBytes - column, pieces.raw.size() - inPiece});
            std::uint8_t* into = pieces.raw.data() + inPiece;
            std::uint8_t* up = above.empty() ? nullptr : above.data() + column;
            std::size_t ring = column % back;
            for (std::size_t k = 0; k < run; ++k) {
                const unsigned a = left[ring];
                const unsigned b = up != nullptr ? up[k] : 0;
                const unsigned c = upLeft[ring];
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
                const auto value = static_cast<std::uint8_t>(out[i + k] + predicted);
                into[k] = value;
                left[ring] = value;
                upLeft[ring] = static_cast<std::uint8_t>(b);
                if (up != nullptr) {
                    up[k] = value;
                }
                ring = ring + 1 == back ? 0 : ring + 1;
            }
            i += run;
            at += run;
            inPiece += run;
            const bool rowDone = at == rowBytes + 1;
            if ((inPiece == pieces.raw.size() || rowDone) && filter <= 4) {
                const std::size_t firstPixel = column + run - inPiece; // in bytes: the piece's first
                const std::size_t pixels =
                    rowDone ? format.width - static_cast<std::size_t>(firstPixel * 8 / (channels * format.depth))
                            : PiecePixels;
                pieces.row = row;
                pieces.column = static_cast<std::uint32_t>(firstPixel * 8 / (channels * format.depth));
                pieces.give(pixels);
            }
            if (inPiece == pieces.raw.size() || rowDone) {
                inPiece = 0;
            }
            if (rowDone) {
                if (filter > 4) {
                    return fail(SPNG_EFILTER);
                }
                ++row;
                at = 0;
            }
        }
        // The rows made before a broken stream come first, as they would
        // a row at a time.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            return fail(code == Z_DATA_ERROR ? SPNG_EIDAT_STREAM : SPNG_EZLIB);
        }
        if (streamEnded && row < format.height) {
            return fail(SPNG_EIDAT_TOO_SHORT);
        }
        if (code == Z_BUF_ERROR && z.avail_in != 0) {
            result.code = SPNG_EZLIB; // no progress with input left: cannot happen with room to write
            return result;
        }
    }
}

} // namespace huespiral
