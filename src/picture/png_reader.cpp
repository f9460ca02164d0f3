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

// Single chunks other than the picture data, and all of them kept together:
// the chunks that would cost more (text, Exif, ICC profiles, suggested
// palettes) never reach libspng, and what is left is small in any picture.
constexpr std::size_t ChunkLimit = std::size_t{4} << 20;      // bytes
constexpr std::size_t ChunkCacheLimit = std::size_t{4} << 20; // bytes

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

std::string pngError(const char* what, int code) { return std::string(what) + ": " + spng_strerror(code); }

// What libspng is fed: the stream's bytes, less the ancillary chunks after
// the header that the check never reads and libspng would keep: text, which
// a valid picture may hold by the hundred thousand (libspng stops at 1,000),
// Exif, ICC profiles and suggested palettes, of up to 2 GiB each (an ICC
// profile inflated). They are skipped unread, checksum and all, as libspng
// drops an ancillary chunk whose checksum is wrong. Past the end chunk's name
// the bytes pass as they are.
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
    // After the picture data: a picture-data chunk found then is refused
    // (split), whatever chunk came between.
    bool afterData = false;
    bool split = false;
};

// Ancillary chunks never passed to libspng.
bool isSkippedChunk(const std::uint8_t* name) {
    static constexpr const char* Skipped[] = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "sPLT"};
    return std::any_of(std::begin(Skipped), std::end(Skipped),
                       [name](const char* skipped) { return std::memcmp(name, skipped, 4) == 0; });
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
        if (feed.afterData && std::memcmp(feed.header + 4, "IDAT", 4) == 0) {
            feed.split = true;
            return SPNG_IO_ERROR;
        }
        if (feed.chunks++ > 0 && chunkLength <= LargestChunkLength && isSkippedChunk(feed.header + 4)) {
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

// Picture-data chunks must be consecutive; a reader that took them across
// another chunk would read another picture than one that stops there.
constexpr const char* SplitData =
    "cannot read the PNG after its rows: its picture data (IDAT) goes on after another chunk; "
    "the PNG standard requires it in consecutive chunks";

// The chunks after the rows, to the end chunk, then the end chunk's
// checksum: a file cut short after its rows is as truncated as one cut
// inside them.
PictureReadResult readToTheEnd(spng_ctx* png, PngFeed& feed, const spng_ihdr& header) {
    if (const int code = spng_decode_chunks(png); code != 0) {
        return unreadable(feed.split ? SplitData : problem(feed.stream, "cannot read the PNG after its rows", code));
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
bool readRows(PngRead& read, const PictureSink& sink) {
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
    PngRowsFormat rows{header.width, header.height, header.color_type, header.bit_depth, header.interlace_method != 0,
                       {},           true};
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
    if (given.stopped) {
        read.result = stoppedBySink(header.width, header.height);
        return false;
    }
    if (!given.refusal.empty()) {
        return fail(read, given.refusal);
    }
    if (given.code == SPNG_EIDAT_TOO_SHORT && given.nextLength == 8 &&
        std::memcmp(given.next.data() + 4, "IEND", 4) != 0) {
        // Another chunk where the rows go on: picture data split, or cut.
        const std::string name(given.next.begin() + 4, given.next.end());
        return fail(read, "cannot decode the PNG: its picture data (IDAT) ends before its last row, at a " + name +
                              " chunk; the PNG standard requires it in consecutive chunks");
    }
    if (given.code != 0) {
        // libspng checks the last picture-data chunk after the rows.
        return fail(read, problem(read.stream,
                                  given.afterRows ? "cannot read the PNG after its rows" : "cannot decode the PNG",
                                  given.code));
    }
    const std::vector<std::uint8_t> stub = stubPicture(png, header);
    PngFeed after{read.stream};
    after.afterData = true;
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

} // namespace

PictureReadResult readPng(ByteStream& stream, const PictureSink& sink) {
    PngRead read{stream, PngFeed{stream}, {}, {}, false, 0, 0, {}};
    // libspng refuses a size of zero: the rows read hold at least a pixel.
    if (readHeader(read)) {
        readRows(read, sink);
    }
    return read.result;
}

} // namespace huespiral
