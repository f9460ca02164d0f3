#include "image/png_writer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <spng.h>
#include <zlib.h>

namespace huespiral {
namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

constexpr std::size_t SignatureBytes = 8;
constexpr std::size_t ChunkHeadBytes = 8; // length, then name
constexpr std::size_t ChecksumBytes = 4;
constexpr std::array<std::uint8_t, 4> DataChunkName{'I', 'D', 'A', 'T'};

void putBigEndianU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t bigEndianU32(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// Between libspng and the sink: the file's bytes as libspng writes them,
// but for its picture-data chunks, whose data is joined into chunks of
// PngDataChunkBytes. The data is the same deflate stream, so decoders read
// the same pixels; the other chunks pass as they are, in their place.
struct DataChunkJoiner {
    const ByteSink& sink;
    std::size_t signatureLeft = SignatureBytes;
    std::array<std::uint8_t, ChunkHeadBytes> head{};
    std::size_t headFilled = 0;
    bool inData = false;            // the chunk being read is picture data
    std::uint64_t dataLeft = 0;     // of that chunk's data, still to come
    std::uint64_t checksumLeft = 0; // of its checksum, dropped
    std::uint64_t passLeft = 0;     // of another chunk's data and checksum, passed on
    // The chunk being joined: the room for its head, then its data.
    std::vector<std::uint8_t> joined = std::vector<std::uint8_t>(ChunkHeadBytes);

    // The joined chunk, with its head and checksum, to the sink.
    bool handOnJoined() {
        const std::size_t length = joined.size() - ChunkHeadBytes;
        if (length == 0) {
            return true;
        }
        putBigEndianU32(joined.data(), static_cast<std::uint32_t>(length));
        std::copy(DataChunkName.begin(), DataChunkName.end(), joined.begin() + 4);
        const auto checksum =
            static_cast<std::uint32_t>(::crc32(0, joined.data() + 4, static_cast<uInt>(length + DataChunkName.size())));
        std::uint8_t tail[ChecksumBytes];
        putBigEndianU32(tail, checksum);
        joined.insert(joined.end(), tail, tail + ChecksumBytes);
        const bool taken = sink(joined);
        joined.resize(ChunkHeadBytes);
        return taken;
    }

    bool take(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            std::size_t used = 0;
            bool taken = true;
            if (signatureLeft > 0) {
                used = std::min(signatureLeft, bytes.size());
                signatureLeft -= used;
                taken = sink(bytes.first(used));
            } else if (passLeft > 0) {
                used = static_cast<std::size_t>(std::min<std::uint64_t>(passLeft, bytes.size()));
                passLeft -= used;
                taken = sink(bytes.first(used));
            } else if (inData && dataLeft > 0) {
                const std::size_t room = ChunkHeadBytes + PngDataChunkBytes - joined.size();
                used = static_cast<std::size_t>(std::min<std::uint64_t>({dataLeft, bytes.size(), room}));
                joined.insert(joined.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
                dataLeft -= used;
                if (joined.size() == ChunkHeadBytes + PngDataChunkBytes) {
                    taken = handOnJoined();
                }
            } else if (inData) {
                used = static_cast<std::size_t>(std::min<std::uint64_t>(checksumLeft, bytes.size()));
                checksumLeft -= used;
                inData = checksumLeft > 0;
            } else {
                used = std::min(ChunkHeadBytes - headFilled, bytes.size());
                std::copy_n(bytes.begin(), used, head.begin() + static_cast<std::ptrdiff_t>(headFilled));
                headFilled += used;
                if (headFilled == ChunkHeadBytes) {
                    headFilled = 0;
                    const std::uint32_t length = bigEndianU32(head.data());
                    if (std::equal(DataChunkName.begin(), DataChunkName.end(), head.begin() + 4)) {
                        inData = true;
                        dataLeft = length;
                        checksumLeft = ChecksumBytes;
                    } else {
                        // Any other chunk ends the picture data before it.
                        taken = handOnJoined() && sink(head);
                        passLeft = std::uint64_t{length} + ChecksumBytes;
                    }
                }
            }
            if (!taken) {
                return false;
            }
            bytes = bytes.subspan(used);
        }
        return true;
    }

    // Every byte libspng wrote has been handed on, the end chunk last.
    bool finished() const {
        return signatureLeft == 0 && headFilled == 0 && !inData && passLeft == 0 && joined.size() == ChunkHeadBytes;
    }
};

// libspng's stream callback: each block it writes goes through the joiner.
int writeToJoiner(spng_ctx*, void* user, void* data, std::size_t length) {
    DataChunkJoiner& joiner = *static_cast<DataChunkJoiner*>(user);
    return joiner.take(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length)) ? 0
                                                                                                      : SPNG_IO_ERROR;
}

} // namespace

int pngFilterChoice(std::span<const std::uint8_t> pixels) {
    std::array<bool, 256> seen{};
    std::size_t values = 0;
    for (const std::uint8_t byte : pixels) {
        if (!seen[byte]) {
            seen[byte] = true;
            if (++values == seen.size()) {
                return SPNG_FILTER_CHOICE_AVG;
            }
        }
    }
    return SPNG_FILTER_CHOICE_NONE;
}

bool producePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, const ByteSink& sink) {
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        return false;
    }
    spng_ctx* png = context.get();
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    DataChunkJoiner joiner{sink};
    // Rows go one at a time straight from the canvas, so the file's bytes
    // follow a row of memory, not the whole picture's.
    if (spng_set_png_stream(png, writeToJoiner, &joiner) != 0 || spng_set_ihdr(png, &header) != 0 ||
        spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, PngCompressionLevel) != 0 ||
        spng_set_option(png, SPNG_IMG_COMPRESSION_STRATEGY, PngCompressionStrategy) != 0 ||
        spng_set_option(png, SPNG_IMG_MEM_LEVEL, PngMemoryLevel) != 0 ||
        spng_set_option(png, SPNG_FILTER_CHOICE, pngFilterChoice(pixels)) != 0 ||
        spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
        return false;
    }
    const std::size_t row = std::size_t{width} * 3;
    for (std::size_t y = height; y-- > 0;) {
        const int result = spng_encode_row(png, pixels.data() + y * row, row);
        // The last row ends the image: libspng then writes the file's end.
        if (result != 0 && !(y == 0 && result == SPNG_EOI)) {
            return false;
        }
    }
    return joiner.finished();
}

} // namespace huespiral
