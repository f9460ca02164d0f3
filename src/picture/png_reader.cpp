#include "picture/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spng.h>
#include <zlib.h>

#include "picture/png_chunks.h"
#include "picture/png_rows.h"

namespace huespiral {
namespace {

// Deflate writes at least 2 bits for a run of at most 258 bytes, so no stream
// inflates more than 1032 times its length.
constexpr std::uint64_t LargestInflation = 1032;

// Single chunks other than the picture data, and all of them kept together,
// are never this large in a picture worth reading; the limits keep a hostile
// file from making libspng hold more.
constexpr std::size_t ChunkLimit = std::size_t{16} << 20;      // bytes
constexpr std::size_t ChunkCacheLimit = std::size_t{32} << 20; // bytes

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

std::string pngError(const char* what, int code) { return std::string(what) + ": " + spng_strerror(code); }

// What libspng is fed: the stream's bytes, less the text chunks after the
// header, which a valid picture may hold by the hundred thousand and libspng
// would count and keep (it stops at 1,000). They are skipped unread, checksum
// and all, as libspng drops an ancillary chunk whose checksum is wrong. Past
// the end chunk's name the bytes pass as they are.
struct PngFeed {
    ByteStream& stream;
    std::uint8_t header[8] = {}; // of the chunk being passed on
    std::size_t headerLeft = 0;  // of those 8 bytes, not yet passed on
    std::uint64_t chunkLeft = 0; // data and checksum of that chunk, not yet passed on
    std::uint64_t chunks = 0;    // seen after the signature
    bool signaturePassed = false;
    bool ended = false;               // the end chunk's name passed on
    std::uint8_t endChecksum[4] = {}; // the first bytes after that name
    std::size_t endChecksumRead = 0;
    // Bytes passed on before any of the stream's (a picture made here), then
    // the start of a chunk header already read from the stream.
    std::span<const std::uint8_t> prefix = {};
    std::uint8_t pending[8] = {};
    std::size_t pendingLength = 0;
};

bool isTextChunk(const std::uint8_t* name) {
    return std::memcmp(name, "tEXt", 4) == 0 || std::memcmp(name, "zTXt", 4) == 0 || std::memcmp(name, "iTXt", 4) == 0;
}

// libspng asks for exactly the bytes it needs next.
int readForLibspng(spng_ctx*, void* user, void* destination, std::size_t length) {
    PngFeed& feed = *static_cast<PngFeed*>(user);
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        if (!feed.prefix.empty()) {
            const std::size_t taken = std::min(length, feed.prefix.size());
            std::memcpy(out, feed.prefix.data(), taken);
            feed.prefix = feed.prefix.subspan(taken);
            out += taken;
            length -= taken;
            continue;
        }
        if (feed.headerLeft > 0) {
            const std::size_t taken = std::min(length, feed.headerLeft);
            std::memcpy(out, feed.header + (8 - feed.headerLeft), taken);
            feed.headerLeft -= taken;
            out += taken;
            length -= taken;
            continue;
        }
        if (!feed.signaturePassed || feed.ended || feed.chunkLeft > 0) {
            // The signature, the bytes after the end chunk's name, or the
            // rest of a chunk passed on.
            const std::size_t want = !feed.signaturePassed ? std::min<std::size_t>(length, 8 - feed.stream.position)
                                     : feed.ended
                                         ? length
                                         : static_cast<std::size_t>(std::min<std::uint64_t>(length, feed.chunkLeft));
            if (readBytes(feed.stream, out, want) != want) {
                return shortReadCode(feed.stream);
            }
            feed.signaturePassed = feed.signaturePassed || feed.stream.position >= 8;
            for (std::size_t i = 0; feed.ended && i < want && feed.endChecksumRead < 4; ++i) {
                feed.endChecksum[feed.endChecksumRead++] = out[i];
            }
            if (feed.chunkLeft > 0 && !feed.ended) {
                feed.chunkLeft -= want;
            }
            out += want;
            length -= want;
            continue;
        }
        std::memcpy(feed.header, feed.pending, feed.pendingLength);
        const std::size_t pendingLength = std::exchange(feed.pendingLength, 0);
        if (readBytes(feed.stream, feed.header + pendingLength, 8 - pendingLength) != 8 - pendingLength) {
            return shortReadCode(feed.stream);
        }
        const std::uint32_t chunkLength = getU32BigEndian(feed.header);
        if (feed.chunks++ > 0 && chunkLength <= LargestChunkLength && isTextChunk(feed.header + 4)) {
            if (!skipBytes(feed.stream, std::uint64_t{chunkLength} + 4)) {
                return shortReadCode(feed.stream);
            }
            continue;
        }
        feed.headerLeft = 8;
        feed.ended = std::memcmp(feed.header + 4, "IEND", 4) == 0;
        feed.chunkLeft = std::uint64_t{chunkLength} + 4;
    }
    return 0;
}

using Context = std::unique_ptr<spng_ctx, ContextFree>;

// A decoder with the checker's limits, reading through `feed`; null when out
// of memory, else `code` is libspng's answer to the limits.
Context newContext(PngFeed& feed, int& code) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Under the fuzzer only: checksums would turn away nearly every mutated
    // file before it reached the code that uses what libspng reads.
    Context context(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (context) {
        spng_set_crc_action(context.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    }
#else
    Context context(spng_ctx_new(0));
#endif
    if (!context) {
        return context;
    }
    spng_ctx* png = context.get();
    // Limits first: libspng reads the header, and checks it against them, as
    // soon as it is asked for anything.
    const auto sideLimit = static_cast<std::uint32_t>(DecodedPixelLimit);
    code = spng_set_image_limits(png, sideLimit, sideLimit);
    if (code == 0) {
        code = spng_set_chunk_limits(png, ChunkLimit, ChunkCacheLimit);
    }
    if (code == 0 && spng_set_png_stream(png, readForLibspng, &feed) != 0) {
        code = -1;
    }
    return context;
}

void putU32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void putChunk(std::vector<std::uint8_t>& out, const char* name, const std::uint8_t* data, std::size_t length) {
    putU32BigEndian(out, static_cast<std::uint32_t>(length));
    const std::size_t from = out.size();
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data, data + length);
    putU32BigEndian(out, static_cast<std::uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(length + 4))));
}

// What a second decoder is given to read the chunks after rows decoded
// here: a 1 x 1 picture of the same colour type and depth, with the
// chunks of the first decoder that may be given once before or after the
// rows, so that a second one after them is refused as before.
std::vector<std::uint8_t> stubPicture(spng_ctx* first, const spng_ihdr& header) {
    static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> out(Signature, Signature + 8);
    const std::uint8_t stubHeader[13] = {0, 0, 0, 1, 0, 0, 0, 1, header.bit_depth, header.color_type, 0, 0, 0};
    putChunk(out, "IHDR", stubHeader, sizeof stubHeader);
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        const std::uint8_t black[3] = {};
        putChunk(out, "PLTE", black, 3);
    }
    if (spng_time time{}; spng_get_time(first, &time) == 0) {
        const std::uint8_t data[7] = {static_cast<std::uint8_t>(time.year >> 8),
                                      static_cast<std::uint8_t>(time.year),
                                      time.month,
                                      time.day,
                                      time.hour,
                                      time.minute,
                                      time.second};
        putChunk(out, "tIME", data, sizeof data);
    }
    if (spng_exif exif{}; spng_get_exif(first, &exif) == 0) {
        putChunk(out, "eXIf", reinterpret_cast<const std::uint8_t*>(exif.data), exif.length);
    }
    // One row of zeros, filter byte included: at most 8 bytes.
    const std::uint8_t row[9] = {};
    const uLong rowLength = 1 + (std::uint32_t{header.bit_depth} * channelsOf(header.color_type) + 7) / 8;
    std::uint8_t packed[64];
    uLongf packedLength = sizeof packed;
    compress(packed, &packedLength, row, rowLength);
    putChunk(out, "IDAT", packed, packedLength);
    return out;
}

// What a read that failed says: why the stream failed, if it did, else
// libspng's words for `code`.
std::string problem(const ByteStream& stream, const char* what, int code) {
    return !stream.error.empty() ? stream.error : code == SPNG_EMEM ? "out of memory" : pngError(what, code);
}

// The chunks after the rows, to the end chunk, then the end chunk's
// checksum: a file cut short after its rows is as truncated as one cut
// inside them.
PictureReadResult readToTheEnd(spng_ctx* png, PngFeed& feed, const spng_ihdr& header) {
    if (const int code = spng_decode_chunks(png); code != 0) {
        return unreadable(problem(feed.stream, "cannot read the PNG after its rows", code));
    }
    // libspng may stop at the end chunk's name, and never checks its
    // checksum: what it did not read of it is read here.
    std::uint8_t* checksum = feed.endChecksum;
    const std::size_t missing = 4 - feed.endChecksumRead;
    if (!feed.ended || readBytes(feed.stream, checksum + feed.endChecksumRead, missing) != missing) {
        return unreadable(feed.stream.error.empty() ? "truncated: the file ends inside its end chunk"
                                                    : feed.stream.error);
    }
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    constexpr std::uint8_t EndChecksum[4] = {0xAE, 0x42, 0x60, 0x82}; // of the name alone
    if (!std::equal(checksum, checksum + 4, EndChecksum)) {
        return unreadable("truncated: the file ends inside its end chunk");
    }
#endif
    return {true, header.width, header.height, {}, false};
}

// One read's state from stage to stage; a stage that returns false has put
// the failure in `result`.
struct PngRead {
    ByteStream& stream;
    PngFeed feed;
    Context context;
    spng_ihdr header{};
    bool wideSamples = false;   // 16-bit samples
    int format = 0;             // what libspng decodes to: SPNG_FMT_RGB8 or SPNG_FMT_RGBA16
    std::size_t pixelBytes = 0; // of a decoded pixel
    PictureReadResult result;
};

bool fail(PngRead& read, std::string message) {
    read.result = unreadable(std::move(message));
    return false;
}

// The decoder set up and the header read and judged: its sizes against the
// file's and the largest palette's, and the decoded form.
bool readHeader(PngRead& read) {
    int setup = 0;
    read.context = newContext(read.feed, setup);
    if (!read.context) {
        return fail(read, "out of memory");
    }
    if (setup > 0) {
        return fail(read, pngError("cannot read the PNG", setup));
    }
    if (setup < 0) {
        return fail(read, pngError("not a readable PNG", setup));
    }
    spng_ctx* png = read.context.get();
    spng_ihdr& header = read.header;
    if (const int code = spng_get_ihdr(png, &header); code != 0) {
        return fail(read, problem(read.stream, "not a readable PNG", code));
    }
    const std::uint64_t width = header.width;
    const std::uint64_t height = header.height;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // The rows as stored, each with its filter byte, before compression; a
    // pipe's length is known only at its end.
    const std::uint64_t rowBits = width * channelsOf(header.color_type) * header.bit_depth;
    const std::uint64_t storedBytes = height * (1 + (rowBits + 7) / 8);
    if (read.stream.seekable && storedBytes > LargestInflation * read.stream.size) {
        return fail(read, "truncated: " + size + " needs " + std::to_string(storedBytes) +
                              " bytes of rows, more than a file of " + std::to_string(read.stream.size) +
                              " bytes can hold");
    }
    if (width * height > DecodedPixelLimit) {
        read.result = tooManyPixels(header.width, header.height);
        return false;
    }
    // 8-bit (and smaller) samples come from libspng as red, green, blue, as
    // the sink takes them; 16-bit ones with alpha, the one 16-bit form.
    read.wideSamples = header.bit_depth == 16;
    read.format = read.wideSamples ? SPNG_FMT_RGBA16 : SPNG_FMT_RGB8;
    read.pixelBytes = read.wideSamples ? 8 : 3;
    std::size_t decodedSize = 0;
    if (const int code = spng_decoded_image_size(png, read.format, &decodedSize); code != 0) {
        return fail(read, pngError("not a readable PNG", code));
    }
    if (decodedSize != width * height * read.pixelBytes) {
        return fail(read, "cannot read the PNG: " + std::to_string(decodedSize) + " decoded bytes for " + size);
    }
    return true;
}

// The rows inflated and unfiltered here: libspng reads and checks every
// chunk before the rows, the palette among them; a second decoder, given a
// picture of one pixel, reads and checks the chunks after them.
bool readWideRows(PngRead& read, const PictureSink& sink) {
    spng_ctx* png = read.context.get();
    const spng_ihdr& header = read.header;
    const PngFeed& feed = read.feed;
    spng_plte plte{};
    if (const int code = spng_get_plte(png, &plte); code != 0 && code != SPNG_ECHUNKAVAIL) {
        return fail(read, problem(read.stream, "cannot decode the PNG", code));
    }
    if (feed.headerLeft != 0 || std::memcmp(feed.header + 4, "IDAT", 4) != 0 ||
        feed.chunkLeft != std::uint64_t{getU32BigEndian(feed.header)} + 4) {
        return fail(read, pngError("cannot decode the PNG", SPNG_EINTERNAL));
    }
    PngRowsFormat rows{header.width, header.height, header.color_type, header.bit_depth, {}, true};
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    rows.checkChecksums = false;
#endif
    rows.palette.resize(256); // an index beyond the palette shows black
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        rows.palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
    }
    if (sink.start) {
        sink.start(header.width, header.height);
    }
    const PngRowsResult given = readPngRows(read.stream, getU32BigEndian(feed.header), rows, sink);
    if (given.code != 0) {
        // libspng checks the last picture-data chunk after the rows.
        return fail(read, problem(read.stream,
                                  given.afterRows ? "cannot read the PNG after its rows" : "cannot decode the PNG",
                                  given.code));
    }
    const std::vector<std::uint8_t> stub = stubPicture(png, header);
    PngFeed after{read.stream};
    after.prefix = stub;
    after.signaturePassed = true;
    after.chunks = 1;
    std::memcpy(after.pending, given.next.data(), given.nextLength);
    after.pendingLength = given.nextLength;
    int setup = 0;
    const Context second = newContext(after, setup);
    if (!second) {
        return fail(read, "out of memory");
    }
    if (setup != 0) {
        return fail(read, pngError("cannot read the PNG", setup));
    }
    std::uint8_t pixel[8];
    if (const int code = spng_decode_image(second.get(), pixel, read.pixelBytes, read.format, 0); code != 0) {
        return fail(read, problem(read.stream, "cannot decode the PNG", code));
    }
    read.result = readToTheEnd(second.get(), after, header);
    return read.result.read;
}

// Where each of the seven interlaced passes starts and steps, in columns.
constexpr std::uint32_t PassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t PassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// The rows decoded by libspng a row (of an interlaced picture, a pass's row)
// at a time, then the chunks after them.
bool readLibspngRows(PngRead& read, const PictureSink& sink) {
    spng_ctx* png = read.context.get();
    const spng_ihdr& header = read.header;
    if (const int code = spng_decode_image(png, nullptr, 0, read.format, SPNG_DECODE_PROGRESSIVE); code != 0) {
        return fail(read, problem(read.stream, "cannot decode the PNG", code));
    }
    if (sink.start) {
        sink.start(header.width, header.height);
    }
    const bool interlaced = header.interlace_method != 0;
    const bool wideSamples = read.wideSamples;
    const std::size_t pixelBytes = read.pixelBytes;
    const std::size_t columns = header.width;
    std::vector<std::uint8_t> decoded(columns * pixelBytes);
    // Given to the sink a piece at a time: only libspng's rows and this one
    // decoded row are as wide as the picture.
    const std::size_t piece = std::min(columns, PiecePixels);
    std::vector<std::uint8_t> rgb(wideSamples ? piece * 3 : 0);
    std::vector<std::uint16_t> samples(wideSamples ? piece * 3 : 0);
    const bool empty = std::uint64_t{header.width} * header.height == 0;
    for (int code = 0; !empty && code != SPNG_EOI;) {
        spng_row_info next{};
        if (const int infoCode = spng_get_row_info(png, &next); infoCode != 0) {
            code = infoCode;
        } else {
            code = spng_decode_scanline(png, decoded.data(), decoded.size());
        }
        if (code != 0 && code != SPNG_EOI) {
            return fail(read, problem(read.stream, "cannot decode the PNG", code));
        }
        const std::uint32_t first = interlaced ? PassFirstColumn[next.pass] : 0;
        const std::uint32_t step = interlaced ? PassColumnStep[next.pass] : 1;
        const std::size_t given = first < columns ? (columns - first + step - 1) / step : 0;
        for (std::size_t from = 0; from < given; from += piece) {
            const std::size_t pieceCount = std::min(piece, given - from);
            const std::uint8_t* in = decoded.data() + from * pixelBytes;
            for (std::size_t i = 0; wideSamples && i < pieceCount; ++i) {
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    std::uint16_t sample = 0; // in host order
                    std::memcpy(&sample, in + i * pixelBytes + channel * 2, 2);
                    samples[i * 3 + channel] = sample;
                    rgb[i * 3 + channel] = static_cast<std::uint8_t>(sample >> 8);
                }
            }
            sink.row(PictureRow{next.row_num, static_cast<std::uint32_t>(first + from * step), step, pieceCount,
                                wideSamples ? rgb.data() : in, wideSamples ? samples.data() : nullptr});
        }
    }
    read.result = readToTheEnd(png, read.feed, header);
    return read.result.read;
}

} // namespace

PictureReadResult readPng(ByteStream& stream, const PictureSink& sink) {
    return readPngWithRowLimit(stream, sink, LibspngRowLimit);
}

PictureReadResult readPngWithRowLimit(ByteStream& stream, const PictureSink& sink, std::uint64_t libspngRowBytes) {
    PngRead read{stream, PngFeed{stream}, {}, {}, false, 0, 0, {}};
    if (!readHeader(read)) {
        return read.result;
    }
    const std::uint64_t width = read.header.width;
    const bool interlaced = read.header.interlace_method != 0;
    if (!interlaced && width * read.header.height > 0 && width * read.pixelBytes > libspngRowBytes) {
        readWideRows(read, sink);
    } else {
        readLibspngRows(read, sink);
    }
    return read.result;
}

} // namespace huespiral
