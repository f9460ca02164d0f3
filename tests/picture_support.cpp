/*
 * Builds in-memory picture files and raw pixel buffers for tests, and decodes files back for
 * comparison. Pixels are 3 bytes each, red first, with the top row first; flipRows converts to and
 * from the bottom-first order of a Canvas. Such a buffer goes into bmpOf directly, or through
 * pngSamples into pngOf, and the resulting bytes can be given to decodeAs. Functions that take a
 * pixel buffer with a size index it unchecked, so the two must agree. No state is kept between
 * calls: each result is a new value, and only putU16 and putU32 write into the caller's buffer.
 */
#include "picture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <spng.h>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "placement/generation.h"

namespace huespiral {
namespace {

// Where in a stored pixel a mask's byte is.
std::size_t byteOf(std::uint32_t mask) {
    // Counts whole-byte shifts until the mask fits in the lowest byte: 0x00FF0000 becomes 0xFF00,
    // then 0xFF, giving 2. As pixels are stored little-endian, that count is also the byte's
    // offset within the pixel. A zero mask gives 0.
    std::size_t byte = 0;
    while (mask > 0xFF) {
        mask >>= 8;
        ++byte;
    }
    return byte;
}

// The CRC-32 that PNG chunks carry, computed bit by bit without a table: it starts from all ones
// and is inverted at the end.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace

void putU16(Bytes& file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes asymmetricPixels(std::uint32_t width, std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // For channel c of pixel p this comes to 32p + 7c + 1, cut to 8 bits: pixel 0 is 1, 8, 15
        // and pixel 1 is 33, 40, 47. The pattern starts over at pixel 8, where 32p reaches 256.
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 3 * 11 + 1);
    }
    return pixels;
}

Bytes flipRows(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    Bytes flipped(pixels.size());
    const std::size_t rowBytes = std::size_t{width} * 3;
    for (std::size_t row = 0; row < height; ++row) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes), rowBytes,
                    flipped.begin() + static_cast<std::ptrdiff_t>((height - 1 - row) * rowBytes));
    }
    return flipped;
}

Bytes relaidPixels(std::span<const std::uint8_t> pixels, ImageSize from, ImageSize to) {
    // The first flip gives the bytes in stored order, bottom row first. The second cuts that same
    // sequence into rows of the new width and puts the top one first again, so only the row breaks
    // move.
    return flipRows(flipRows(pixels, from.width, from.height), to.width, to.height);
}

Bytes otherPixelsMovedOn(std::span<const std::uint8_t> pixels, ImageSize size, std::uint32_t seedValue) {
    const Generation seeds = prepareGeneration(size, seedValue, unseededRandSource());
    std::vector<bool> isSeed(pixelCount(size), false);
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        // Relies on the seed pixels being the first SeedPixelCount entries of the prepared order;
        // their values index the Canvas, which is why the picture is flipped before anything is
        // moved.
        isSeed[seeds.pixelOrder.values[i]] = true;
    }
    const Bytes canvas = flipRows(pixels, size.width, size.height);
    std::vector<std::size_t> others;
    for (std::uint32_t pixel = 0; pixel < pixelCount(size); ++pixel) {
        if (!isSeed[pixel]) {
            others.push_back(std::size_t{pixel} * 3);
        }
    }
    Bytes moved = canvas;
    for (std::size_t i = 0; i < others.size(); ++i) {
        // Reads from the untouched canvas and writes to the copy, so no pixel is overwritten
        // before it has been moved. The last of the others wraps round to the first, which keeps
        // the set of colours the same.
        std::copy_n(canvas.begin() + static_cast<std::ptrdiff_t>(others[i]), 3,
                    moved.begin() + static_cast<std::ptrdiff_t>(others[(i + 1) % others.size()]));
    }
    return flipRows(moved, size.width, size.height);
}

// One line per header and per stored row, as the bytes lie in the file.
// clang-format off
const Bytes HandMade3x2 = {
    'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                   // file header
    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,   // info header
    24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    //
    30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0,                      // stored row 0, the bottom one
    0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,                         // stored row 1, the top one
};
// clang-format on
const Bytes HandMade3x2Pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};

Bytes bmpOf(const BmpForm& form, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
    const bool core = form.infoSize == 12;
    const bool fields = form.compression != 0;
    // Only a 40-byte info header has its masks after it, and they push the pixels back: 14 + 40 +
    // 12 puts them at 66. Larger headers contain the masks, so nothing is added for those.
    const std::size_t maskBytes = form.infoSize == 40 && fields ? (form.compression == 6 ? 16 : 12) : 0;
    const std::size_t offset = 14 + form.infoSize + maskBytes;
    const std::size_t pixelBytes = form.bits / 8u;
    // Rounds a row up to a multiple of 4 bytes: 3 pixels of 3 bytes take 9, stored as 12.
    const std::size_t rowSize = (pixelBytes * width + 3) / 4 * 4;
    Bytes file(offset + rowSize * height, 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 2, static_cast<std::uint32_t>(file.size()));
    putU32(file, 10, static_cast<std::uint32_t>(offset));
    putU32(file, 14, form.infoSize);
    if (core) {
        putU16(file, 18, static_cast<std::uint16_t>(width));
        putU16(file, 20, static_cast<std::uint16_t>(height));
        putU16(file, 22, 1);
        putU16(file, 24, form.bits);
    } else {
        putU32(file, 18, width);
        // A top-down file is marked by a negative height, stored in two's complement: 2 rows
        // become 0xFFFFFFFE.
        putU32(file, 22, form.topDown ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)) : height);
        putU16(file, 26, 1);
        putU16(file, 28, form.bits);
        putU32(file, 30, form.compression);
        const std::size_t maskCount = form.infoSize == 40 ? maskBytes / 4 : form.infoSize == 52 ? 3 : 4;
        for (std::size_t i = 0; i < maskCount; ++i) {
            // 54 is 14 + 40, so the masks start at the same place whether they follow a 40-byte
            // header or lie inside a longer one.
            putU32(file, 54 + 4 * i, form.masks[i]);
        }
    }
    // Offsets of red, green and blue within a stored pixel. Without masks the order is blue,
    // green, red, hence 2, 1, 0.
    const std::size_t at[3] = {fields ? byteOf(form.masks[0]) : 2, fields ? byteOf(form.masks[1]) : 1,
                               fields ? byteOf(form.masks[2]) : 0};
    for (std::size_t stored = 0; stored < height; ++stored) {
        const std::size_t row = form.topDown ? stored : height - 1 - stored;
        for (std::size_t column = 0; column < width; ++column) {
            std::uint8_t* out = file.data() + offset + stored * rowSize + column * pixelBytes;
            // Fills the whole pixel first, so that a byte no channel overwrites keeps 0xEE; the
            // padding at the row's end stays 0 from the buffer's creation.
            std::fill(out, out + pixelBytes, 0xEE);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                out[at[channel]] = pixels[(row * width + column) * 3 + channel];
            }
        }
    }
    return file;
}

Bytes pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
            const Bytes& samples, const std::vector<std::array<std::uint8_t, 3>>& palette, bool interlaced,
            int filters) {
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    // Has to be set before encoding, as spng_get_png_buffer below hands out the internal buffer
    // this option asks for.
    spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
    if (filters >= 0) {
        spng_set_option(png, SPNG_FILTER_CHOICE, filters);
    }
    // The header takes the depth before the colour type, the reverse of this function's
    // parameters.
    spng_ihdr header{width, height, depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)};
    EXPECT_EQ(spng_set_ihdr(png, &header), 0);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) {
            plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
        }
        EXPECT_EQ(spng_set_plte(png, &plte), 0);
    }
    const int encoded = spng_encode_image(png, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(encoded, 0) << spng_strerror(encoded);
    std::size_t length = 0;
    int error = 0;
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(png, &length, &error));
    Bytes file(buffer, buffer + length);
    // libspng passes ownership of the encoded buffer to the caller, so it is copied and then freed
    // separately from the context.
    std::free(buffer);
    spng_ctx_free(png);
    return file;
}

Bytes pngSamples(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::size_t channels,
                 bool wide) {
    Bytes samples;
    for (std::size_t pixel = 0; pixel < std::size_t{width} * height; ++pixel) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const std::uint16_t value =
                channel < 3 ? pixels[pixel * 3 + channel] : static_cast<std::uint16_t>(pixel % 4 * 85);
            if (wide) {
                // Multiplying by 257 repeats the byte in both halves (0x12 becomes 0x1212, 255
                // becomes 65535), so the sample's bytes are the same in either byte order.
                const auto sample = static_cast<std::uint16_t>(value * 257);
                samples.insert(samples.end(), reinterpret_cast<const std::uint8_t*>(&sample),
                               reinterpret_cast<const std::uint8_t*>(&sample) + 2);
            } else {
                samples.push_back(static_cast<std::uint8_t>(value));
            }
        }
    }
    return samples;
}

Bytes withPngSize(Bytes file, std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i < 4; ++i) {
        // PNG integers are big-endian, so putU32 does not fit here. The width starts at 16, after
        // the 8-byte signature and the chunk's length and type, and the height follows at 20.
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // Must come after the new size is written. The checksum covers the 4 type bytes and 13 data
    // bytes from 12 on, and is stored right behind them at 29.
    const std::uint32_t crc = crc32Of(file.data() + 12, 17);
    for (std::size_t i = 0; i < 4; ++i) {
        file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return file;
}

std::vector<PackedColour> paletteColours(std::uint32_t pixels) {
    ValueList list;
    buildColourList(channelLevels(computeChannelSize(pixels)), list);
    return {list.begin(), list.end()};
}

DecodedPicture pictureOf(std::uint32_t width, std::uint32_t height, const std::vector<PackedColour>& colours) {
    DecodedPicture image{width, height, {}, {}};
    // Needs at least width * height colours; further ones are ignored.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        image.pixels.push_back(redOf(colours[i]));
        image.pixels.push_back(greenOf(colours[i]));
        image.pixels.push_back(blueOf(colours[i]));
    }
    return image;
}

std::vector<PackedColour> with(std::vector<PackedColour> colours, std::size_t pixel, PackedColour colour) {
    colours[pixel] = colour;
    return colours;
}

std::size_t distinctColours(std::span<const std::uint8_t> pixels) {
    // One flag for each 24-bit colour, indexed by red, green and blue packed together: 255, 0, 0
    // is entry 0xFF0000.
    std::vector<bool> seen(std::size_t{1} << 24, false);
    std::size_t distinct = 0;
    // Comparing at + 2 instead of subtracting from the size keeps an empty span from wrapping
    // round, and leaves out an incomplete last pixel.
    for (std::size_t at = 0; at + 2 < pixels.size(); at += 3) {
        const std::size_t colour = std::size_t{pixels[at]} << 16 | std::size_t{pixels[at + 1]} << 8 | pixels[at + 2];
        if (!seen[colour]) {
            seen[colour] = true;
            ++distinct;
        }
    }
    return distinct;
}

DecodedPictureResult decodeAs(const PictureReader& read, std::span<const std::uint8_t> file, bool seekable) {
    ByteStream stream = memoryStream(file);
    stream.seekable = seekable;
    return holdWholePicture(stream, read);
}

Bytes canvasOfBmp(std::span<const std::uint8_t> file) {
    const DecodedPictureResult read = decodeAs(readBmp, file);
    EXPECT_TRUE(read.read) << read.error;
    // A failed EXPECT does not end the function, so the result is tested again before its pixels
    // are flipped.
    return read.read ? flipRows(read.image.pixels, read.image.width, read.image.height) : Bytes{};
}

void expectDecodedUpToTheLargestPalette(const std::function<DecodedPictureResult(std::uint32_t width)>& read) {
    // 4096 x 4096 is 16777216 pixels, exactly the limit and still accepted; one more column adds
    // 4096 pixels and must be refused.
    for (const std::uint32_t width : {4096u, 4097u}) {
        SCOPED_TRACE(width);
        const bool tooMany = width > 4096;
        const DecodedPictureResult result = read(width);
        EXPECT_EQ(result.read, !tooMany) << result.error;
        EXPECT_EQ(result.tooManyPixels, tooMany);
        EXPECT_EQ(result.image.width, width);
        EXPECT_EQ(result.image.height, 4096u);
        EXPECT_EQ(result.image.pixels.size(), tooMany ? 0 : std::size_t{width} * 4096 * 3);
        // The message is compared in full, so a change to the reader's wording or number format
        // has to be repeated here.
        EXPECT_EQ(result.error, tooMany ? "4097 x 4096 is 16781312 pixels, more than the 16777216 colours of the "
                                          "largest palette: not decoded"
                                        : "");
    }
}

} // namespace huespiral
