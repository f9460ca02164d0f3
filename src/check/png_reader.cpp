#include "check/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <spng.h>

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

BmpReadResult failure(std::string message) { return {false, {}, std::move(message)}; }

std::string pngError(const char* what, int code) { return std::string(what) + ": " + spng_strerror(code); }

std::uint64_t channelsOf(std::uint8_t colourType) {
    switch (colourType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_INDEXED: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    default: return 4;
    }
}

std::uint32_t getU32BigEndian(std::span<const std::uint8_t> file, std::uint64_t at) {
    return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) |
           file[at + 3];
}

// Whether the chunks after the 8-byte signature lead, each whole, to an end
// chunk whose length, name and checksum are all in the file; what follows it
// is ignored, as by every reader.
bool endChunkComplete(std::span<const std::uint8_t> file) {
    constexpr std::uint64_t Signature = 8;
    constexpr std::uint64_t Framing = 12;                              // length, name, checksum
    constexpr std::uint32_t EndName = 0x49454E44;                      // "IEND"
    [[maybe_unused]] constexpr std::uint32_t EndChecksum = 0xAE426082; // of the name alone
    for (std::uint64_t at = Signature; at + Framing <= file.size();) {
        const std::uint64_t length = getU32BigEndian(file, at);
        if (getU32BigEndian(file, at + 4) == EndName) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
            return length == 0;
#else
            return length == 0 && getU32BigEndian(file, at + 8) == EndChecksum;
#endif
        }
        at += Framing + length;
    }
    return false;
}

} // namespace

BmpReadResult decodePng(std::span<const std::uint8_t> file) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Under the fuzzer only: checksums would turn away nearly every mutated
    // file before it reached the code that uses what libspng reads.
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (context) {
        spng_set_crc_action(context.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    }
#else
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
#endif
    if (!context) {
        return failure("cannot read the PNG: out of memory");
    }
    spng_ctx* png = context.get();
    // Limits first: libspng reads the header, and checks it against them, as
    // soon as it is asked for anything.
    const auto sideLimit = static_cast<std::uint32_t>(DecodedPixelLimit);
    if (const int code = spng_set_image_limits(png, sideLimit, sideLimit); code != 0) {
        return failure(pngError("cannot read the PNG", code));
    }
    if (const int code = spng_set_chunk_limits(png, ChunkLimit, ChunkCacheLimit); code != 0) {
        return failure(pngError("cannot read the PNG", code));
    }
    if (const int code = spng_set_png_buffer(png, file.data(), file.size()); code != 0) {
        return failure(pngError("not a readable PNG", code));
    }
    spng_ihdr header{};
    if (const int code = spng_get_ihdr(png, &header); code != 0) {
        return failure(pngError("not a readable PNG", code));
    }
    const std::uint64_t width = header.width;
    const std::uint64_t height = header.height;
    const std::uint64_t count = width * height;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // The rows as stored, each with its filter byte, before compression.
    const std::uint64_t rowBits = width * channelsOf(header.color_type) * header.bit_depth;
    const std::uint64_t storedBytes = height * (1 + (rowBits + 7) / 8);
    if (storedBytes > LargestInflation * file.size()) {
        return failure("truncated: " + size + " needs " + std::to_string(storedBytes) +
                       " bytes of rows, more than a file of " + std::to_string(file.size()) + " bytes can hold");
    }
    if (count > DecodedPixelLimit) {
        BmpReadResult tooLarge =
            failure(size + " is " + std::to_string(count) + " pixels, more than the " +
                    std::to_string(DecodedPixelLimit) + " colours of the largest palette: not decoded");
        tooLarge.image.width = header.width;
        tooLarge.image.height = header.height;
        tooLarge.tooManyPixels = true;
        return tooLarge;
    }

    const bool wideSamples = header.bit_depth == 16;
    const int format = wideSamples ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const std::size_t sampleBytes = wideSamples ? 2 : 1;
    std::size_t decodedSize = 0;
    if (const int code = spng_decoded_image_size(png, format, &decodedSize); code != 0) {
        return failure(pngError("not a readable PNG", code));
    }
    if (decodedSize != count * 4 * sampleBytes) {
        return failure("cannot read the PNG: " + std::to_string(decodedSize) + " decoded bytes for " + size);
    }
    std::vector<std::uint8_t> decoded(decodedSize);
    if (const int code = spng_decode_image(png, decoded.data(), decoded.size(), format, 0); code != 0) {
        return failure(pngError("cannot decode the PNG", code));
    }
    // The chunks after the rows, to the end chunk: a file cut short after
    // its rows is as truncated as one cut inside them.
    if (const int code = spng_decode_chunks(png); code != 0) {
        return failure(pngError("cannot read the PNG after its rows", code));
    }
    // libspng stops at the end chunk's name and never asks for its checksum.
    if (!endChunkComplete(file)) {
        return failure("truncated: the file ends inside its end chunk");
    }

    BmpReadResult result;
    result.read = true;
    BmpImage& image = result.image;
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(static_cast<std::size_t>(count * 3));
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t heldRow = row; // both top-down
        const std::uint8_t* in = decoded.data() + row * columns * 4 * sampleBytes;
        std::uint8_t* out = image.pixels.data() + heldRow * columns * 3;
        for (std::size_t column = 0; column < columns; ++column) {
            if (!wideSamples) {
                std::copy_n(in + column * 4, 3, out + column * 3);
                continue;
            }
            WidePixel wide{static_cast<std::uint32_t>(heldRow * columns + column), {}};
            bool exact = true;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                std::uint16_t sample = 0; // in host order
                std::memcpy(&sample, in + (column * 4 + channel) * 2, 2);
                wide.rgb[channel] = sample;
                exact = exact && sample % 257 == 0;
                out[column * 3 + channel] = static_cast<std::uint8_t>(sample >> 8);
            }
            if (!exact) {
                image.wide.push_back(wide);
            }
        }
    }
    return result; // image.wide collected by increasing index
}

} // namespace huespiral
