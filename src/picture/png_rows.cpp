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
// Rows up to this long are unfiltered whole, two of them held; the filters'
// plain loops over them are what keeps common pictures fast.
constexpr std::size_t WholeRowLimit = std::size_t{4} << 20; // bytes

struct ZStreamEnd {
    z_stream* z;
    ~ZStreamEnd() { inflateEnd(z); }
};

// Where a pass's pixels start and step: the seven of Adam7, or the one pass
// of a plain picture.
struct Pass {
    std::uint32_t firstColumn = 0;
    std::uint32_t columnStep = 1;
    std::uint32_t firstRow = 0;
    std::uint32_t rowStep = 1;
};

constexpr Pass PlainPass = {0, 1, 0, 1};
constexpr Pass Adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                           {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Pixels of a pass along a side of `size` pixels.
std::uint32_t passSpan(std::uint32_t size, std::uint32_t first, std::uint32_t step) {
    return size > first ? (size - first + step - 1) / step : 0;
}

// How each byte of a stored pixel (of a stored byte, for samples under 8
// bits) is unfiltered and kept for the row below. Filters work byte lane by
// byte lane, so an alpha lane never changes a colour one and is skipped; the
// low byte of a 16-bit sample may be read back from its high byte when the
// row is held short.
constexpr int Dropped = -1;
struct Lanes {
    std::size_t back = 1;            // bytes from a unit to the one it is filtered against
    std::size_t held = 1;            // bytes kept a unit for the row below
    std::array<int, 8> slot = {};    // the kept byte a lane reads its `up` from, or Dropped
    std::array<bool, 8> writes = {}; // whether the lane writes that kept byte
};

// The lanes of `format`; `short16`: a 16-bit colour sample kept as its high byte.
Lanes lanesOf(const PngRowsFormat& format, std::size_t channels, bool short16) {
    Lanes lanes = {};
    if (format.depth < 8) {
        lanes.slot[0] = 0;
        lanes.writes[0] = true;
        return lanes;
    }
    const std::size_t sampleBytes = format.depth / 8u;
    lanes.back = channels * sampleBytes;
    const std::size_t colourSamples = channels >= 3 ? 3 : 1;
    lanes.held = 0;
    for (std::size_t lane = 0; lane < lanes.back; ++lane) {
        const std::size_t sample = lane / sampleBytes;
        if (sample >= colourSamples) {
            lanes.slot[lane] = Dropped;
        } else if (short16 && lane % sampleBytes == 1) {
            lanes.slot[lane] = lanes.slot[lane - 1];
        } else {
            lanes.slot[lane] = static_cast<int>(lanes.held++);
            lanes.writes[lane] = true;
        }
    }
    return lanes;
}

// Unfiltered bytes of a row turned into the pixels the sink takes.
struct PixelPieces {
    const PngRowsFormat& format;
    const PictureSink& sink;
    std::size_t channels = 0;
    std::vector<std::uint8_t> raw = {}; // unfiltered bytes of the piece being collected
    std::size_t pieceBytes = 0;         // of a whole piece of PiecePixels pixels
    std::vector<std::uint8_t> rgb = {};
    std::vector<std::uint16_t> samples = {};
    bool betweenLevels = false; // a 16-bit colour sample given was not v * 257

    // Gives the `pixels` pixels whose bytes `in` holds, the first at `row`,
    // `column`, then every `step` columns; false when the sink needs no more.
    bool give(const std::uint8_t* in, std::uint32_t row, std::uint32_t column, std::uint32_t step, std::size_t pixels) {
        const bool wide = format.depth == 16;
        for (std::size_t i = 0; i < pixels; ++i) {
            if (wide) {
                const std::uint8_t* pixel = in + i * channels * 2;
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    // Grey (with or without alpha) is its one sample three times.
                    const std::uint8_t* sample = pixel + (channels < 3 ? 0 : channel * 2);
                    samples[i * 3 + channel] = static_cast<std::uint16_t>((sample[0] << 8) | sample[1]);
                    rgb[i * 3 + channel] = sample[0];
                    betweenLevels = betweenLevels || sample[0] != sample[1];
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
        return sink.row(PictureRow{row, column, step, pixels, rgb.data(), wide ? samples.data() : nullptr});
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
    z_stream z = {};
    std::vector<std::uint8_t> in = {};
    std::vector<std::uint8_t> out = {};
    std::uint64_t chunkLeft = 0; // bytes of the chunk's data not read yet
    std::uint32_t crc = 0;       // of the chunk so far
    bool streamEnded = false;    // the compressed stream's end and checksum read
    bool rowsDone = false;       // every row given
    bool restIgnored = false;    // the stream goes on past the last row: not inflated
    // The pass being read and its geometry.
    std::size_t passIndex = 0;
    Pass pass = PlainPass;
    std::uint32_t passWidth = 0;  // pixels
    std::uint32_t passHeight = 0; // rows
    std::uint32_t passRow = 0;    // being read
    std::size_t rowBytes = 0;     // stored, without the filter byte
    Lanes lanes = {};
    bool holding = false; // the rows of this pass are held for the next one
    bool short16 = false; // held as the high bytes of their 16-bit samples
    // Rows narrow enough are unfiltered whole, every byte, into `row`
    // against `previous`, each led by `back` zero bytes for the filters'
    // left neighbours; wider ones a piece at a time through `above`.
    bool wholeRows = false;
    std::vector<std::uint8_t> row = {};
    std::vector<std::uint8_t> previous = {};
    // The row above, its kept bytes, overwritten in place by the row being
    // read; that row's kept bytes of the unit being read; the last unit's
    // bytes of the row being read and of the row above.
    std::vector<std::uint8_t> above = {};
    std::uint8_t upHeld[8] = {};
    std::uint8_t left[8] = {};
    std::uint8_t upLeft[8] = {};
    std::size_t at = 0; // bytes of the row read, its filter byte first
    std::size_t lane = 0;
    std::size_t unit = 0;
    int filter = 0;
    std::size_t inPiece = 0;  // bytes of pieces.raw filled
    std::size_t pieceCap = 0; // bytes of a piece in this pass
    PngRowsResult result = {};
};

bool fail(RowsRead& read, int code) {
    read.result.code = code;
    read.result.afterRows = read.rowsDone;
    return false;
}

// The pass from `index` on that holds any pixel, made ready; false when none
// is left: every row has been given.
bool startPass(RowsRead& read, std::size_t index) {
    const PngRowsFormat& format = read.format;
    const std::size_t passes = format.interlaced ? 7 : 1;
    for (; index < passes; ++index) {
        const Pass pass = format.interlaced ? Adam7[index] : PlainPass;
        const std::uint32_t width = passSpan(format.width, pass.firstColumn, pass.columnStep);
        const std::uint32_t height = passSpan(format.height, pass.firstRow, pass.rowStep);
        if (width == 0 || height == 0) {
            continue; // a pass of no pixels stores nothing, not even filter bytes
        }
        read.passIndex = index;
        read.pass = pass;
        read.passWidth = width;
        read.passHeight = height;
        read.passRow = 0;
        const std::size_t channels = read.pieces.channels;
        const std::uint64_t rowBits = std::uint64_t{width} * channels * format.depth;
        read.rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
        const Lanes full = lanesOf(format, channels, false);
        const std::size_t units = format.depth < 8 ? read.rowBytes : width;
        read.short16 = format.depth == 16 && units * full.held > FullRowLimit;
        read.lanes = read.short16 ? lanesOf(format, channels, true) : full;
        // Only a pass of two rows or more needs a row held; it starts as a
        // row of zeros, what the first row is filtered against.
        read.holding = height > 1;
        read.wholeRows = read.rowBytes <= WholeRowLimit;
        const std::size_t lead = read.lanes.back;
        read.row.assign(read.wholeRows ? lead + read.rowBytes : 0, 0);
        read.previous.assign(read.wholeRows ? lead + read.rowBytes : 0, 0);
        read.above.assign(read.holding && !read.wholeRows ? units * read.lanes.held : 0, 0);
        read.pieceCap = std::min(read.pieces.pieceBytes, read.rowBytes);
        return true;
    }
    read.rowsDone = true;
    read.above = {};
    return false;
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
        if (!read.rowsDone) {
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
    if (read.format.checkChecksums) {
        read.crc = static_cast<std::uint32_t>(crc32(read.crc, read.in.data(), static_cast<uInt>(want)));
    }
    read.chunkLeft -= want;
    read.z.next_in = read.in.data();
    read.z.avail_in = static_cast<uInt>(want);
    return true;
}

// A run of `run` filtered bytes of the row unfiltered into `into`, with the
// row's filter; an alpha byte is left 0.
template <int Filter>
void unfilterRun(RowsRead& read, const std::uint8_t* filtered, std::size_t run, std::uint8_t* into) {
    const Lanes& lanes = read.lanes;
    std::uint8_t* above = read.holding ? read.above.data() : nullptr;
    std::size_t lane = read.lane;
    std::size_t unit = read.unit;
    for (std::size_t k = 0; k < run; ++k) {
        if (lane == 0 && above != nullptr) {
            // Read before the unit's lanes overwrite it: a short 16-bit
            // lane reads the high byte of the row above.
            std::memcpy(read.upHeld, above + unit * lanes.held, lanes.held);
        }
        const int slot = lanes.slot[lane];
        if (slot == Dropped) {
            into[k] = 0;
        } else {
            const unsigned a = read.left[lane];
            const unsigned b = above != nullptr ? read.upHeld[slot] : 0;
            const unsigned c = read.upLeft[lane];
            unsigned predicted = 0;
            if constexpr (Filter == 1) {
                predicted = a;
            } else if constexpr (Filter == 2) {
                predicted = b;
            } else if constexpr (Filter == 3) {
                predicted = (a + b) / 2;
            } else if constexpr (Filter == 4) {
                const int p = static_cast<int>(a + b) - static_cast<int>(c);
                const int pa = std::abs(p - static_cast<int>(a));
                const int pb = std::abs(p - static_cast<int>(b));
                const int pc = std::abs(p - static_cast<int>(c));
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            const auto value = static_cast<std::uint8_t>(filtered[k] + predicted);
            into[k] = value;
            read.left[lane] = value;
            read.upLeft[lane] = static_cast<std::uint8_t>(b);
            if (above != nullptr && lanes.writes[lane]) {
                above[unit * lanes.held + static_cast<std::size_t>(slot)] = value;
            }
        }
        if (++lane == lanes.back) {
            lane = 0;
            ++unit;
        }
    }
    read.lane = lane;
    read.unit = unit;
}

// A run of `run` filtered bytes of a whole row unfiltered at `into`, against
// `above`; both have `back` valid bytes before them.
template <int Filter>
void unfilterWhole(std::uint8_t* into, const std::uint8_t* above, std::size_t back, const std::uint8_t* filtered,
                   std::size_t run) {
    const std::uint8_t* left = into - back;
    const std::uint8_t* upLeft = above - back;
    for (std::size_t k = 0; k < run; ++k) {
        unsigned predicted = 0;
        if constexpr (Filter == 1) {
            predicted = left[k];
        } else if constexpr (Filter == 2) {
            predicted = above[k];
        } else if constexpr (Filter == 3) {
            predicted = (unsigned{left[k]} + above[k]) / 2;
        } else if constexpr (Filter == 4) {
            const int a = left[k];
            const int b = above[k];
            const int c = upLeft[k];
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            predicted = static_cast<unsigned>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
        }
        into[k] = static_cast<std::uint8_t>(filtered[k] + predicted);
    }
}

void unfilterWholeRun(RowsRead& read, const std::uint8_t* filtered, std::size_t column, std::size_t run) {
    const std::size_t back = read.lanes.back;
    std::uint8_t* into = read.row.data() + back + column;
    const std::uint8_t* above = read.previous.data() + back + column;
    switch (read.filter) {
    case 1: unfilterWhole<1>(into, above, back, filtered, run); break;
    case 2: unfilterWhole<2>(into, above, back, filtered, run); break;
    case 3: unfilterWhole<3>(into, above, back, filtered, run); break;
    case 4: unfilterWhole<4>(into, above, back, filtered, run); break;
    default: unfilterWhole<0>(into, above, back, filtered, run); break;
    }
}

void unfilter(RowsRead& read, const std::uint8_t* filtered, std::size_t run, std::uint8_t* into) {
    switch (read.filter) {
    case 1: unfilterRun<1>(read, filtered, run, into); break;
    case 2: unfilterRun<2>(read, filtered, run, into); break;
    case 3: unfilterRun<3>(read, filtered, run, into); break;
    case 4: unfilterRun<4>(read, filtered, run, into); break;
    default: unfilterRun<0>(read, filtered, run, into); break; // an unknown one is refused at the row's end
    }
}

// The row that ended: refused for an unknown filter, or when a short 16-bit
// row that the next one needs was between levels; then the next row.
bool endRow(RowsRead& read) {
    if (read.filter > 4) {
        return fail(read, SPNG_EFILTER);
    }
    if (read.short16 && read.pieces.betweenLevels && read.passRow + 1 < read.passHeight) {
        // The next row would be unfiltered against low bytes not kept.
        read.result.refusal = "rows of " + std::to_string(read.passWidth) +
                              " pixels whose 16-bit samples fall between levels: a row held for the next one "
                              "would take more than " +
                              std::to_string(FullRowLimit >> 20) + " MiB";
        return false;
    }
    read.pieces.betweenLevels = false;
    read.at = 0;
    if (++read.passRow == read.passHeight) {
        startPass(read, read.passIndex + 1);
    }
    return true;
}

// A whole row given a piece at a time; false when the sink needs no more.
bool giveWholeRow(RowsRead& read) {
    const Pass& pass = read.pass;
    PixelPieces& pieces = read.pieces;
    const std::size_t bits = pieces.channels * read.format.depth;
    const std::uint8_t* bytes = read.row.data() + read.lanes.back;
    for (std::uint32_t first = 0; first < read.passWidth; first += PiecePixels) {
        const std::size_t pixels = std::min<std::size_t>(PiecePixels, read.passWidth - first);
        if (!pieces.give(bytes + std::size_t{first} * bits / 8, pass.firstRow + read.passRow * pass.rowStep,
                         pass.firstColumn + first * pass.columnStep, pass.columnStep, pixels)) {
            return false;
        }
    }
    return true;
}

// The `produced` inflated bytes unfiltered, and each piece of a row given
// once it is whole. False on an unknown filter, or when the sink needs no
// more (result.stopped).
bool giveRows(RowsRead& read, std::size_t produced) {
    const PngRowsFormat& format = read.format;
    PixelPieces& pieces = read.pieces;
    const std::size_t channels = pieces.channels;
    std::size_t i = 0;
    while (i < produced && !read.rowsDone) {
        if (read.at == 0) {
            // An unknown filter is refused once its row is whole, so
            // that a stream that breaks inside the row says so first.
            read.filter = read.out[i++];
            read.at = 1;
            read.lane = 0;
            read.unit = 0;
            std::fill(std::begin(read.left), std::end(read.left), 0);
            std::fill(std::begin(read.upLeft), std::end(read.upLeft), 0);
            continue;
        }
        if (read.wholeRows) {
            const std::size_t column = read.at - 1;
            const std::size_t run = std::min(produced - i, read.rowBytes - column);
            unfilterWholeRun(read, read.out.data() + i, column, run);
            i += run;
            read.at += run;
            if (read.at == read.rowBytes + 1) {
                if (read.filter <= 4 && !giveWholeRow(read)) {
                    read.result.stopped = true;
                    return false;
                }
                if (read.holding) {
                    std::swap(read.row, read.previous);
                }
                if (!endRow(read)) {
                    return false;
                }
            }
            continue;
        }
        // A run of the row's bytes within this output and this piece.
        const std::size_t column = read.at - 1;
        const std::size_t run = std::min({produced - i, read.rowBytes - column, read.pieceCap - read.inPiece});
        unfilter(read, read.out.data() + i, run, pieces.raw.data() + read.inPiece);
        i += run;
        read.at += run;
        read.inPiece += run;
        const bool rowDone = read.at == read.rowBytes + 1;
        const bool pieceDone = read.inPiece == read.pieceCap || rowDone;
        if (pieceDone && read.filter <= 4) {
            const std::size_t firstByte = column + run - read.inPiece; // of the piece, in the row
            const auto firstPixel = static_cast<std::uint32_t>(firstByte * 8 / (channels * format.depth));
            const std::size_t pixels = rowDone ? read.passWidth - firstPixel : PiecePixels;
            const Pass& pass = read.pass;
            if (!pieces.give(pieces.raw.data(), pass.firstRow + read.passRow * pass.rowStep,
                             pass.firstColumn + firstPixel * pass.columnStep, pass.columnStep, pixels)) {
                read.result.stopped = true;
                return false;
            }
        }
        if (pieceDone) {
            read.inPiece = 0;
        }
        if (rowDone && !endRow(read)) {
            return false;
        }
    }
    // Inflated bytes past the last row: the rest of the stream is not inflated.
    read.restIgnored = i < produced && !read.streamEnded;
    return true;
}

// After the last row: the compressed stream inflated on, a byte of room at
// a time, to its end and checksum; if it holds more than the rows, the rest
// is not inflated. False when the stream is broken.
bool finishStream(RowsRead& read) {
    z_stream& z = read.z;
    std::uint8_t spare = 0;
    z.next_out = &spare;
    z.avail_out = 1;
    const int code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    read.streamEnded = code == Z_STREAM_END;
    read.restIgnored = z.avail_out == 0 && !read.streamEnded;
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
        return fail(read, code == Z_DATA_ERROR ? SPNG_EIDAT_STREAM : SPNG_EZLIB);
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
    PixelPieces& pieces = read.pieces;
    const std::size_t channels = pieces.channels;
    pieces.pieceBytes = PiecePixels * channels * format.depth / 8;
    const std::size_t rowPixels = std::min<std::size_t>(PiecePixels, format.width);
    pieces.raw.resize(
        std::min<std::uint64_t>(pieces.pieceBytes, (std::uint64_t{format.width} * channels * format.depth + 7) / 8));
    pieces.rgb.resize(rowPixels * 3);
    pieces.samples.resize(format.depth == 16 ? rowPixels * 3 : 0);
    read.in.resize(InputPiece);
    read.out.resize(OutputPiece);
    read.chunkLeft = firstLength;
    read.crc = dataChunkCrc();
    startPass(read, 0);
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
        if (read.streamEnded || read.restIgnored) {
            // What follows is read, its chunks checked, and not inflated.
            z.avail_in = 0;
            continue;
        }
        if (read.rowsDone) {
            if (!finishStream(read)) {
                return read.result;
            }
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
        if (read.streamEnded && !read.rowsDone) {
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
