// The BMP reader, the palette check and the huespiral-check program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <spng.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check/picture_check.h"
#include "colour/colour_list.h"
#include "colour/palette.h"
#include "image/bmp.h"
#include "image/bmp_reader.h"
#include "run/generation.h"
#include "test_support.h"

// POSIX leaves this declaration to the program. runCheck passes it to posix_spawn, so the checked
// program gets the environment of the test.
extern char** environ;

namespace huespiral {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first whatever the byte order of the machine, as BMP fields are stored:
// 0xFF0000 becomes 00 00 FF 00. The four bytes must already exist, since the vector is not made
// larger.
void putU32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The two-byte form, for fields such as the planes at byte 26 and the bits per pixel at byte 28. A
// four-byte write there would also change the neighbouring field.
void putU16(Bytes& file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Red, green and blue all differ per pixel and per row, so a swapped channel,
// a reversed row order or a lost padding byte changes the result.
Bytes asymmetricPixels(std::uint32_t width, std::uint32_t height) {
    // The first factor is widened before the multiplication, so the byte count is formed in
    // std::size_t. A width or height of 0 gives an empty vector.
    Bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The first pixel is 1, 8, 15 and the second 33, 40, 47: steps of 7 within a pixel, and 11
        // more at each new pixel. The cast keeps the low eight bits, so longer pictures wrap
        // round.
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 3 * 11 + 1);
    }
    return pixels;
}

// The 3 x 2 picture: bottom row 10 20 30 | 40 50 60 | 70 80 90, top row red,
// green, blue; each stored row has 9 pixel bytes and 3 % 4 = 3 padding bytes.
// One line per header and per stored row, as the bytes lie in the file.
// clang-format off
const Bytes HandMade3x2 = {
    'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                   // file header
    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,   // info header
    24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    //
    30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0,                      // stored row 0
    0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,                         // stored row 1
};
// clang-format on
const Bytes HandMade3x2Pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// Stored bytes 30, 20, 10 must come back as 10, 20, 30, and the stored first row, the bottom one,
// must stay first. The three padding bytes after each row must not turn up among the pixels.
TEST(BmpReader, ReadsHandMadeFile) {
    const BmpReadResult result = decodeBmp(HandMade3x2);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(result.image.width, 3u);
    EXPECT_EQ(result.image.height, 2u);
    EXPECT_EQ(result.image.pixels, HandMade3x2Pixels);
}

TEST(BmpReader, ReadsBackWhatTheWriterWrites) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    // Padding is the width modulo 4 for 24-bit rows, so widths 4, 5, 6 and 3 cover 0, 1, 2 and 3
    // bytes of it. The sizes with a zero must be read as pictures without pixels that keep their
    // other dimension, as 0 x 3 does.
    for (const Case c :
         {Case{3, 2}, Case{6, 5}, Case{1, 1}, Case{4, 3}, Case{5, 1}, Case{2, 7}, Case{0, 0}, Case{0, 3}, Case{7, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes pixels = asymmetricPixels(c.width, c.height);
        const BmpReadResult result = decodeBmp(encodeBmp(pixels, c.width, c.height));
        ASSERT_TRUE(result.read) << result.error;
        EXPECT_EQ(result.image.width, c.width);
        EXPECT_EQ(result.image.height, c.height);
        EXPECT_EQ(result.image.pixels, pixels);
    }
}

TEST(BmpReader, TrustsOffsetNotSizeFields) {
    // Pixel data 6 bytes past the header, bytes after the last row, and file
    // and image size fields that are wrong or zero, as other writers leave them.
    Bytes file = HandMade3x2;
    // The filler is a visible value: a reader that took the rows from byte 54 would return 0xAA
    // among the pixels.
    file.insert(file.begin() + 54, 6, 0xAA);
    file.insert(file.end(), 5, 0x55);
    // 54 + 6 = 60 must match the insertion above, because this field alone tells the reader where
    // the rows begin.
    putU32(file, 10, 60);
    putU32(file, 2, 12345);
    putU32(file, 34, 0);
    const BmpReadResult result = decodeBmp(file);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(result.image.pixels, HandMade3x2Pixels);
}

TEST(BmpReader, RefusesMalformedFiles) {
    struct Case {
        const char* name;
        // Changes a fresh copy of the 78-byte file, in most cases a single header field, so that
        // the expected message can be traced to that field.
        std::function<void(Bytes&)> damage;
        const char* error;
    };
    // The numbers in the messages follow from the 78 bytes: from offset 55 only 23 are left for
    // two rows of 12, and a third row raises the need to 36. A negative height means rows stored
    // top first and is reported by its size. The lowest height, whose size 2147483648 does not fit
    // a signed 32-bit number, has to come out right as well.
    const Case cases[] = {
        {"wrong signature", [](Bytes& f) { f[1] = 'A'; }, "not a BMP file: the signature is not \"BM\""},
        {"16 bits per pixel", [](Bytes& f) { putU16(f, 28, 16); }, "not 24- or 32-bit: 16 bits per pixel"},
        {"8 bits per pixel", [](Bytes& f) { putU16(f, 28, 8); }, "not 24- or 32-bit: 8 bits per pixel"},
        {"run-length compressed", [](Bytes& f) { putU32(f, 30, 1); },
         "compressed (method 1): only uncompressed and bit-field pictures are read"},
        {"JPEG inside", [](Bytes& f) { putU32(f, 30, 4); },
         "compressed (method 4): only uncompressed and bit-field pictures are read"},
        {"two planes", [](Bytes& f) { putU16(f, 26, 2); }, "2 colour planes (1 expected)"},
        {"core header of 12 bytes", [](Bytes& f) { putU32(f, 14, 12); },
         "information header of 12 bytes is too small (40 expected)"},
        {"OS/2 header of 64 bytes", [](Bytes& f) { putU32(f, 14, 64); },
         "unsupported information header of 64 bytes (40, 52, 56, 108 or 124 expected)"},
        {"version 5 header longer than the file", [](Bytes& f) { putU32(f, 14, 124); },
         "truncated: the file is 78 bytes, shorter than its 138-byte header"},
        {"negative width", [](Bytes& f) { putU32(f, 18, static_cast<std::uint32_t>(-3)); }, "negative width -3"},
        {"top-down, one row too many", [](Bytes& f) { putU32(f, 22, static_cast<std::uint32_t>(-3)); },
         "truncated: 3 x 3 (top-down) needs 36 bytes of rows from offset 54, only 24 follow"},
        {"lowest height", [](Bytes& f) { putU32(f, 22, 0x80000000u); },
         "truncated: 3 x 2147483648 (top-down) needs 25769803776 bytes of rows from offset 54, only 24 follow"},
        // Bit fields: the three masks follow the 40-byte header, at 54.
        {"bit fields, masks cut off",
         [](Bytes& f) {
             putU32(f, 30, 3);
             // The masks would fill bytes 54 to 65. At 60 bytes the file ends in the middle of the
             // second one, so they must not be read.
             f.resize(60);
         },
         "truncated: the file is 60 bytes, shorter than its header and masks (66 bytes)"},
        {"bit fields, data offset over the masks",
         [](Bytes& f) {
             // Three correct masks take up 12 bytes of the former pixel data, and the headers now
             // end at 66. The data offset was left at 54, and that is what must be refused.
             putU32(f, 30, 3);
             putU32(f, 54, 0xFF0000);
             putU32(f, 58, 0xFF00);
             putU32(f, 62, 0xFF);
         },
         "pixel data offset 54 lies inside the 66-byte header"},
        {"bit fields, 5-bit red",
         [](Bytes& f) {
             putU32(f, 30, 3);
             // Five bits instead of eight. The data offset still points into the masks here too,
             // so the expected message also shows that the masks are judged before the offset.
             putU32(f, 54, 0x7C00);
         },
         "red mask 0x00007C00 is not one whole byte of the 24-bit pixel: only 8-bit masks on byte bounds are read"},
        {"bit fields, blue beyond a 24-bit pixel",
         [](Bytes& f) {
             putU32(f, 30, 3);
             putU32(f, 54, 0xFF);
             putU32(f, 58, 0xFF00);
             // This mask selects the fourth byte, and a 24-bit pixel has only three. In a 32-bit
             // pixel the same mask would be accepted.
             putU32(f, 62, 0xFF000000);
         },
         "blue mask 0xFF000000 is not one whole byte of the 24-bit pixel: only 8-bit masks on byte bounds are read"},
        {"bit fields, green and blue the same byte",
         [](Bytes& f) {
             putU32(f, 30, 3);
             putU32(f, 54, 0xFF0000);
             // Each mask is valid on its own. It is the comparison between them that must find
             // green and blue in the same byte.
             putU32(f, 58, 0xFF);
             putU32(f, 62, 0xFF);
         },
         "red, green and blue masks 0x00FF0000, 0x000000FF, 0x000000FF overlap"},
        {"offset inside the header", [](Bytes& f) { putU32(f, 10, 20); },
         "pixel data offset 20 lies inside the 54-byte header"},
        {"offset beyond the end", [](Bytes& f) { putU32(f, 10, 79); },
         "pixel data offset 79 lies beyond the end of the file (78 bytes)"},
        {"offset leaves too few bytes", [](Bytes& f) { putU32(f, 10, 55); },
         "truncated: 3 x 2 needs 24 bytes of rows from offset 55, only 23 follow"},
        {"height one row too many", [](Bytes& f) { putU32(f, 22, 3); },
         "truncated: 3 x 3 needs 36 bytes of rows from offset 54, only 24 follow"},
        {"largest sizes",
         [](Bytes& f) {
             // A row takes 6,442,450,944 bytes after rounding up to a multiple of 4. The total is
             // above the largest signed 64-bit number but still fits an unsigned one, so the
             // message can give it exactly.
             putU32(f, 18, 0x7FFFFFFF);
             putU32(f, 22, 0x7FFFFFFF);
         },
         "truncated: 2147483647 x 2147483647 needs 13835058048839712768 bytes of rows from offset 54, only 24 follow"},
        // 196,608-byte rows times 21,846 rows is 4,295,098,368 bytes: only 131,072 when kept to 32 bits.
        {"row bytes that wrap in 32 bits",
         [](Bytes& f) {
             // A width of 65,536 and a height of 21,846, chosen so that each value is harmless
             // alone and only their product passes 32 bits.
             putU32(f, 18, 0x10000);
             putU32(f, 22, 0x5556);
         },
         "truncated: 65536 x 21846 needs 4295098368 bytes of rows from offset 54, only 24 follow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = HandMade3x2;
        c.damage(file);
        const BmpReadResult result = decodeBmp(file);
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.error, c.error);
        // A refused file must not leave pixels behind that a caller could take for a picture.
        EXPECT_TRUE(result.image.pixels.empty());
    }
}

TEST(BmpReader, RefusesEveryTruncatedCopy) {
    // Each shorter copy, from empty to one byte short; built in an exactly
    // sized buffer, so a read past its end shows under AddressSanitizer.
    for (const Bytes& whole : {HandMade3x2, encodeBmp(asymmetricPixels(5, 3), 5, 3)}) {
        // The full length is left out, since the whole file would be read. The 5 x 3 file is 54 +
        // 3 x 16 = 102 bytes long, so cuts fall inside headers, pixels and padding.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const BmpReadResult result = decodeBmp(prefix);
            EXPECT_FALSE(result.read);
            // The reason must be the missing bytes at every length. At 0 and 1 bytes this means
            // that the length is looked at before the signature.
            EXPECT_EQ(result.error.rfind("truncated: ", 0), 0u) << result.error;
        }
    }
}

// How a BMP other than the writer's is laid out.
struct BmpForm {
    // The defaults describe the plain layout: a 40-byte header and uncompressed 24-bit rows,
    // bottom row first. A test names just what differs.
    std::uint32_t infoSize = 40;
    std::uint16_t bits = 24;
    // 0 stores blue, green, red without masks. With 3, three masks follow a 40-byte header, and
    // with 6 four of them.
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks = {}; // red, green, blue, alpha
    bool topDown = false;
};

// Where in a stored pixel a mask's byte is.
std::size_t byteOf(std::uint32_t mask) {
    // Counts the shifts by eight until the mask fits into one byte: 0xFF0000 gives 2 and 0xFF
    // gives 0. This is meaningful for masks of one whole byte.
    std::size_t byte = 0;
    while (mask > 0xFF) {
        mask >>= 8;
        ++byte;
    }
    return byte;
}

// `pixels` (rows of red, green, blue from the bottom up) stored in `form`;
// bytes no mask covers hold 0xEE, which must be ignored.
Bytes bmpOf(const BmpForm& form, std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
    const bool fields = form.compression != 0;
    // Only the 40-byte header has its masks behind it, as 12 or 16 extra bytes. The longer headers
    // contain them, and adding the bytes there would move the pixel data too far.
    const std::size_t maskBytes = form.infoSize == 40 && fields ? (form.compression == 6 ? 16 : 12) : 0;
    // The 14 bytes are the file header. With a 40-byte header and three masks the rows begin at
    // 66, with a 124-byte header at 138.
    const std::size_t offset = 14 + form.infoSize + maskBytes;
    const std::size_t pixelBytes = form.bits / 8u;
    // Rounds a row up to a multiple of 4: three 24-bit pixels take 9 bytes and are stored in 12.
    // Rows of 32-bit pixels are multiples already.
    const std::size_t rowSize = (pixelBytes * width + 3) / 4 * 4;
    Bytes file(offset + rowSize * height, 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 2, static_cast<std::uint32_t>(file.size()));
    putU32(file, 10, static_cast<std::uint32_t>(offset));
    putU32(file, 14, form.infoSize);
    putU32(file, 18, width);
    // A negative height marks rows stored top first. It is written in two's complement, so a
    // height of 2 becomes 0xFFFFFFFE.
    putU32(file, 22, form.topDown ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)) : height);
    putU16(file, 26, 1);
    putU16(file, 28, form.bits);
    putU32(file, 30, form.compression);
    // Here the masks inside longer headers count too: three in the 52-byte header, four in those
    // above it. They are written even when the picture is uncompressed, which is how the case with
    // stray masks gets them.
    const std::size_t maskCount = form.infoSize == 40 ? maskBytes / 4 : form.infoSize == 52 ? 3 : 4;
    for (std::size_t i = 0; i < maskCount; ++i) {
        // 54 is right for both layouts, since the masks come directly after the first 40 bytes of
        // header whether or not they belong to it.
        putU32(file, 54 + 4 * i, form.masks[i]);
    }
    // Where each channel goes within a stored pixel. Without masks the order is blue, green, red,
    // so red is byte 2.
    const std::size_t at[3] = {fields ? byteOf(form.masks[0]) : 2, fields ? byteOf(form.masks[1]) : 1,
                               fields ? byteOf(form.masks[2]) : 0};
    for (std::size_t stored = 0; stored < height; ++stored) {
        // `pixels` has the bottom row first. In a top-down file of height 3, stored row 0 must
        // therefore take row 2.
        const std::size_t row = form.topDown ? height - 1 - stored : stored;
        for (std::size_t column = 0; column < width; ++column) {
            std::uint8_t* out = file.data() + offset + stored * rowSize + column * pixelBytes;
            // The whole pixel is filled before the three channels are set. A reader that picks the
            // wrong byte then returns 238 instead of a zero that might pass unnoticed.
            std::fill(out, out + pixelBytes, 0xEE);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                out[at[channel]] = pixels[(row * width + column) * 3 + channel];
            }
        }
    }
    return file;
}

TEST(BmpReader, ReadsEveryHeaderAndPixelForm) {
    struct Case {
        const char* name;
        BmpForm form;
    };
    const Case cases[] = {
        {"40-byte header, 24-bit", {}},
        {"40-byte header, 32-bit: blue, green, red, unused", {40, 32, 0, {}, false}},
        {"40-byte header, bit fields after it", {40, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, false}},
        {"40-byte header, four bit fields after it, red first",
         {40, 32, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false}},
        {"52-byte header, 24-bit bit fields, red first", {52, 24, 3, {0xFF, 0xFF00, 0xFF0000, 0}, false}},
        {"56-byte header, alpha first", {56, 32, 3, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, false}},
        {"108-byte header, 24-bit, top-down", {108, 24, 0, {}, true}},
        {"124-byte header, 32-bit bit fields, top-down", {124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true}},
        // Masks of an uncompressed picture do not apply.
        {"124-byte header, uncompressed with stray masks", {124, 24, 0, {1, 2, 3, 4}, false}},
        {"40-byte header, 24-bit, top-down", {40, 24, 0, {}, true}},
    };
    for (const Case& c : cases) {
        // Three shapes for each form: padded 24-bit rows of even and odd number, and a single
        // column. One and the same expected result for all forms shows that the layout has no
        // effect on the pixels.
        for (const auto& [width, height] : {std::pair{3u, 2u}, std::pair{5u, 3u}, std::pair{1u, 4u}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " x " + std::to_string(height));
            const Bytes pixels = asymmetricPixels(width, height);
            const BmpReadResult result = decodeBmp(bmpOf(c.form, width, height, pixels));
            ASSERT_TRUE(result.read) << result.error;
            EXPECT_EQ(result.image.width, width);
            EXPECT_EQ(result.image.height, height);
            EXPECT_EQ(result.image.pixels, pixels);
        }
    }
}

// A PNG of `samples` (rows top-down, as the format stores them, 16-bit
// samples in host order), written by libspng's encoder.
Bytes pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
            const Bytes& samples, const std::vector<std::array<std::uint8_t, 3>>& palette = {}) {
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    // Makes libspng collect the file in memory. The buffer is fetched further down, and no file or
    // stream has to be given.
    spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
    // The last three fields, all zero, are compression method, filter method and interlacing, so
    // these pictures are not interlaced.
    spng_ihdr header{width, height, depth, colourType, 0, 0, 0};
    EXPECT_EQ(spng_set_ihdr(png, &header), 0);
    // Needed for indexed pictures, whose samples are positions in this table. Other callers leave
    // it empty, and no palette is written.
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) {
            // The fourth member is not part of a stored palette entry, which has just red, green
            // and blue.
            plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
        }
        EXPECT_EQ(spng_set_plte(png, &plte), 0);
    }
    // SPNG_FMT_PNG says that the samples already have the depth and channels of the header, so
    // nothing is converted. The finalize flag adds the end chunk, without which the file would be
    // incomplete.
    const int encoded = spng_encode_image(png, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(encoded, 0) << spng_strerror(encoded);
    std::size_t length = 0;
    int error = 0;
    // Passes ownership of the buffer to the caller: freeing the context does not release it. It
    // was allocated with malloc, hence std::free once the bytes are copied.
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(png, &length, &error));
    Bytes file(buffer, buffer + length);
    std::free(buffer);
    spng_ctx_free(png);
    return file;
}

// Held pixels (bottom-up red, green, blue) as PNG samples of `channels`
// channels: alpha cycles through 0, 85, 170 and 255, and 16-bit samples are
// the 8-bit ones times 257.
Bytes pngSamples(const Bytes& pixels, std::uint32_t width, std::uint32_t height, std::size_t channels, bool wide) {
    Bytes samples;
    // PNG stores the top row first and `pixels` the bottom row first, so the rows are taken
    // backwards. The test comes before the decrement, which lets the unsigned counter run down to
    // 0 and stop without wrapping.
    for (std::size_t row = height; row-- > 0;) {
        for (std::size_t column = 0; column < width; ++column) {
            const std::size_t pixel = row * width + column;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                // Channels 0 to 2 come from the picture, and the fourth is an alpha value that
                // depends on the pixel's index. Every fourth pixel is fully transparent, starting
                // with index 0.
                const std::uint16_t value =
                    channel < 3 ? pixels[pixel * 3 + channel] : static_cast<std::uint16_t>(pixel % 4 * 85);
                if (wide) {
                    // Multiplying by 257 repeats the byte: 0x12 becomes 0x1212 and 255 becomes
                    // 65535. Such a sample stands for exactly one 8-bit value.
                    const auto sample = static_cast<std::uint16_t>(value * 257);
                    // The two bytes go in as they lie in memory, which is the host order pngOf
                    // expects.
                    samples.insert(samples.end(), reinterpret_cast<const std::uint8_t*>(&sample),
                                   reinterpret_cast<const std::uint8_t*>(&sample) + 2);
                } else {
                    samples.push_back(static_cast<std::uint8_t>(value));
                }
            }
        }
    }
    return samples;
}

TEST(PngReader, ReadsColourTypesAndDepthsBottomRowFirst) {
    for (const auto& [width, height] : {std::pair{3u, 2u}, std::pair{5u, 3u}}) {
        const Bytes pixels = asymmetricPixels(width, height);
        struct Case {
            const char* name;
            std::uint8_t colourType;
            std::uint8_t depth;
            std::size_t channels;
        };
        // The same pixels in four formats must give the same result. For the two with alpha this
        // means that transparency is dropped and not mixed into the colour.
        for (const Case& c :
             {Case{"RGB", SPNG_COLOR_TYPE_TRUECOLOR, 8, 3}, Case{"RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, 4},
              Case{"16-bit RGB", SPNG_COLOR_TYPE_TRUECOLOR, 16, 3},
              Case{"16-bit RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, 4}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " x " + std::to_string(height));
            const Bytes file = pngOf(width, height, c.colourType, c.depth,
                                     pngSamples(pixels, width, height, c.channels, c.depth == 16));
            const BmpReadResult result = decodePicture(file);
            ASSERT_TRUE(result.read) << result.error;
            EXPECT_EQ(result.image.width, width);
            EXPECT_EQ(result.image.height, height);
            EXPECT_EQ(result.image.pixels, pixels);
            // The 16-bit samples are multiples of 257 and lose nothing as 8-bit values, so no
            // pixel may be listed as wide.
            EXPECT_TRUE(result.image.wide.empty());
        }
    }

    // Grey and indexed pictures as the colours they show: 2 x 2, top row first.
    const BmpReadResult grey = decodePicture(pngOf(2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, {10, 20, 30, 40}));
    ASSERT_TRUE(grey.read) << grey.error;
    EXPECT_EQ(grey.image.pixels, (Bytes{30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20}));
    const BmpReadResult indexed =
        decodePicture(pngOf(2, 2, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1, 2, 1}, {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}}));
    ASSERT_TRUE(indexed.read) << indexed.error;
    // The bottom row has the indexes 2 and 1, which stand for 7, 8, 9 and 4, 5, 6. The top row
    // follows with indexes 0 and 1.
    EXPECT_EQ(indexed.image.pixels, (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
}

TEST(PngReader, KeepsSixteenBitSamplesBetweenLevelsApart) {
    // 2 x 2, top row first: the top-right pixel's green is one above 128 * 257,
    // the bottom-left pixel's blue one below 65535.
    const std::vector<std::uint16_t> samples = {0, 0, 0, 257, 32897, 0, 514, 0, 65534, 65535, 65535, 65535};
    Bytes bytes(samples.size() * 2);
    // Copies the samples in host order, as pngOf takes them.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const BmpReadResult result = decodePicture(pngOf(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 16, bytes));
    ASSERT_TRUE(result.read) << result.error;
    // The 8-bit view keeps the high byte: 32897 is 0x8081 and gives 128, 65534 is 0xFFFE and gives
    // 255. By these bytes alone the two altered pixels look like ordinary colours, which is why
    // the full samples are kept beside them.
    EXPECT_EQ(result.image.pixels, (Bytes{2, 0, 255, 255, 255, 255, 0, 0, 0, 1, 128, 0}));
    ASSERT_EQ(result.image.wide.size(), 2u);
    // Indexes count pixels with the bottom row first, so the bottom-left pixel is 0 and the
    // top-right one 3. Each entry has all three samples, including those that are exact.
    EXPECT_EQ(result.image.wide[0].pixel, 0u);
    EXPECT_EQ(result.image.wide[0].rgb, (std::array<std::uint16_t, 3>{514, 0, 65534}));
    EXPECT_EQ(result.image.wide[1].pixel, 3u);
    EXPECT_EQ(result.image.wide[1].rgb, (std::array<std::uint16_t, 3>{257, 32897, 0}));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. It is used to give an
// edited header a matching checksum; for no bytes at all the result is 0.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is applied just when a one is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A copy of a PNG whose header claims another size, its checksum made good.
Bytes withPngSize(Bytes file, std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i < 4; ++i) {
        // PNG numbers have the highest byte first, the reverse of putU32: 4097 is written as 00 00
        // 10 01. The width is at byte 16 and the height at byte 20.
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The checksum covers the chunk's four-letter name and its 13 data bytes, 17 in all from byte
    // 12, but not the length in front. It has to be taken after both sizes are written.
    const std::uint32_t crc = crc32Of(file.data() + 12, 17);
    for (std::size_t i = 0; i < 4; ++i) {
        // 12 + 17 = 29 is where the stored checksum begins. Left as it was, the header would be
        // refused for its checksum and the claimed size would never be looked at.
        file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return file;
}

TEST(PngReader, RefusesWhatItCannotOrNeedNotDecode) {
    const Bytes good = pngOf(5, 3, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(asymmetricPixels(5, 3), 5, 3, 3, false));
    // If the unchanged picture could not be read, the refusals below would prove nothing.
    ASSERT_TRUE(decodePicture(good).read);
    struct Case {
        const char* name;
        Bytes file;
        std::string error; // the start of it
    };
    Bytes badCrc = good;
    // Byte 20 is the first byte of the height. It is changed without a new checksum, so the header
    // no longer matches.
    badCrc[20] ^= 1;
    // A row of 4,096 pixels takes 3 x 4096 bytes and one filter byte, 12,289, and 4,096 rows make
    // 50,335,744. That can be refused from the file's size before memory is set aside. A height of
    // 30 is small enough to get past this test, and the missing rows show only during decoding.
    const Case cases[] = {
        // Beyond 16,777,216 pixels: no palette is that large.
        {"4097 x 4096", withPngSize(good, 4097, 4096),
         "4097 x 4096 is 16781312 pixels, more than the 16777216 colours of the largest palette: not decoded"},
        {"widest", withPngSize(good, 0x7FFFFFFF, 1), "not a readable PNG: "},
        {"4096 x 4096 in a small file", withPngSize(good, 4096, 4096),
         "truncated: 4096 x 4096 needs 50335744 bytes of rows, more than a file of " + std::to_string(good.size()) +
             " bytes can hold"},
        {"rows missing", withPngSize(good, 5, 30), "cannot decode the PNG: "},
        {"header checksum wrong", badCrc, "not a readable PNG: "},
        {"signature only", Bytes(good.begin(), good.begin() + 8), "not a readable PNG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpReadResult result = decodePicture(c.file);
        EXPECT_FALSE(result.read);
        // Only the start is compared, because what follows the colon in several messages comes
        // from the decoding.
        EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << result.error;
        EXPECT_TRUE(result.image.pixels.empty());
    }
    // Every shorter copy, in an exactly sized buffer for AddressSanitizer,
    // down to one that ends inside the end chunk's name. (libspng does not
    // ask for the end chunk's checksum, whose bytes cover no pixel.)
    for (std::size_t length = 0; length < good.size() - 4; ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        const BmpReadResult result = decodePicture(prefix);
        EXPECT_FALSE(result.read);
        // The wording depends on where the cut falls, so it is enough that a reason is given.
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(PictureFile, NamesThePicturesItDoesNotRead) {
    const std::string reads =
        ": huespiral-check reads BMP (24- or 32-bit, uncompressed or bit fields) and PNG (8- or 16-bit)";
    struct Case {
        const char* name;
        // The whole content of the pretended file: a few bytes at the start must be enough to name
        // the format.
        std::string start;
        std::string error;
    };
    // The TIFF and JPEG 2000 entries give their length, because a string made from a bare literal
    // ends at its first zero byte. The text beginning with MM shows that two matching letters do
    // not make a TIFF. Files of 0 or 1 byte get the message about the BMP signature, not the list
    // of formats.
    const Case cases[] = {
        {"GIF", "GIF89a\x03\x00\x02\x00", "a GIF picture" + reads},
        {"old GIF", "GIF87a", "a GIF picture" + reads},
        {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "a JPEG picture" + reads},
        {"TIFF", std::string("II*\0\x08\0\0\0", 8), "a TIFF picture" + reads},
        {"WebP", "RIFF\x10\0\0\0WEBPVP8 ", "a RIFF file (WebP or another)" + reads},
        {"JPEG 2000", std::string("\0\0\0\x0CjP  \r\n", 10), "a JPEG 2000 picture" + reads},
        {"text", "width,height\n", "neither a BMP nor a PNG file" + reads},
        {"text starting as a TIFF does", "MM is no picture", "neither a BMP nor a PNG file" + reads},
        {"one byte", "B", "truncated: the file is 1 byte, too short for a BMP signature"},
        {"empty", "", "truncated: the file is 0 bytes, too short for a BMP signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpReadResult result = decodePicture(Bytes(c.start.begin(), c.start.end()));
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.error, c.error);
    }
}

// Every colour of the palette for `pixels` pixels, in enumeration order.
std::vector<PackedColour> paletteColours(std::uint32_t pixels) {
    // From the number of pixels to the levels of a channel to all their combinations: 8 pixels
    // give two levels and 8 colours, 4,096 give sixteen levels. Blue changes fastest, so entry 1
    // for 8 pixels is rgb(0, 0, 255).
    ValueList list;
    buildColourList(channelLevels(computeChannelSize(pixels)), list);
    return {list.begin(), list.end()};
}

BmpImage pictureOf(std::uint32_t width, std::uint32_t height, const std::vector<PackedColour>& colours) {
    BmpImage image{width, height, {}, {}};
    // The first colour goes to the bottom-left pixel and the rest follow row by row upwards. There
    // must be at least width x height colours; further ones are left unused, which is how a 3 x 2
    // picture gets part of an 8-colour palette.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        image.pixels.push_back(redOf(colours[i]));
        image.pixels.push_back(greenOf(colours[i]));
        image.pixels.push_back(blueOf(colours[i]));
    }
    return image;
}

// `colours` with the one at `pixel` replaced.
std::vector<PackedColour> with(std::vector<PackedColour> colours, std::size_t pixel, PackedColour colour) {
    // The vector came in by value, so the shared palettes stay unchanged and calls can be nested
    // to replace several pixels.
    colours[pixel] = colour;
    return colours;
}

TEST(PictureCheck, JudgesEachPixelAgainstThePaletteOfItsSize) {
    const std::vector<PackedColour> two = paletteColours(8);           // levels 0, 255
    const std::vector<PackedColour> sixteen = paletteColours(4096);    // levels 0, 17, ..., 255
    const std::vector<PackedColour> full = paletteColours(FullPixels); // levels 0, 4, ..., 255
    struct Case {
        const char* name;
        BmpImage image;
        std::uint64_t distinct;
        std::string failure; // empty: passes
    };
    // In a picture 4 wide, index 5 is column 1 of row 1. A copy at index 0 makes the original at
    // index 6 the repeat, since the later pixel is the one reported. In 512 x 512, index 1000 is
    // 512 + 488, so column 488 of row 1. In the case with both faults, colours 6 and 7 are lost
    // and rgb(1, 1, 1) is gained, which leaves 7 distinct.
    const Case cases[] = {
        {"whole 2-level palette", pictureOf(4, 2, two), 8, ""},
        {"part of the 2-level palette", pictureOf(3, 2, two), 6, ""},
        {"whole 16-level palette", pictureOf(64, 64, sixteen), 4096, ""},
        {"one colour twice", pictureOf(4, 2, with(two, 5, two[1])), 7,
         "1 pixel repeats a colour used before (first at column 1, row 1 from the bottom: rgb(0, 0, 255))"},
        {"a copy before its original", pictureOf(4, 2, with(two, 0, two[6])), 7,
         "1 pixel repeats a colour used before (first at column 2, row 1 from the bottom: rgb(255, 255, 0))"},
        // The program's own size, whose repeats are found another way.
        {"whole 64-level palette", pictureOf(512, 512, full), 262144, ""},
        {"one colour twice in 512 x 512", pictureOf(512, 512, with(full, 1000, full[3])), 262143,
         "1 pixel repeats a colour used before (first at column 488, row 1 from the bottom: rgb(0, 0, 12))"},
        {"a copy before its original in 512 x 512", pictureOf(512, 512, with(full, 7, full[262143])), 262143,
         "1 pixel repeats a colour used before (first at column 511, row 511 from the bottom: rgb(255, 255, 255))"},
        {"black everywhere", pictureOf(3, 2, std::vector<PackedColour>(6, 0)), 1,
         "5 pixels repeat a colour used before (first at column 1, row 0 from the bottom: rgb(0, 0, 0))"},
        {"a level between the palette's", pictureOf(4, 2, with(two, 2, packColour(0, 128, 255))), 8,
         "1 pixel outside the 2-level palette (first at column 2, row 0 from the bottom: rgb(0, 128, 255))"},
        // 4 is a level of the 64-level palette, not of the 16-level one.
        {"a level of a larger palette", pictureOf(64, 64, with(sixteen, 64 * 3 + 5, packColour(4, 0, 0))), 4096,
         "1 pixel outside the 16-level palette (first at column 5, row 3 from the bottom: rgb(4, 0, 0))"},
        {"both faults", pictureOf(4, 2, with(with(two, 7, two[0]), 6, packColour(1, 1, 1))), 7,
         "1 pixel repeats a colour used before (first at column 3, row 1 from the bottom: rgb(0, 0, 0)); "
         "1 pixel outside the 2-level palette (first at column 2, row 1 from the bottom: rgb(1, 1, 1))"},
        {"no pixels", BmpImage{0, 5, {}, {}}, 0, "the picture has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureVerdict verdict = checkPicture(c.image);
        // A verdict passes exactly when it has no failure text.
        EXPECT_EQ(verdict.passes, c.failure.empty());
        EXPECT_EQ(verdict.distinctColours, c.distinct);
        EXPECT_EQ(verdict.failure, c.failure);
    }
}

TEST(PictureCheck, SixteenBitSamplesBetweenLevelsAreOutsideThePaletteAndRepeatOnlyEachOther) {
    const std::vector<PackedColour> two = paletteColours(8);
    const std::vector<PackedColour> full = paletteColours(FullPixels);
    // `pixel` of the picture made wide: its high bytes stay those of
    // `colour`, its samples are `rgb`.
    auto widened = [](BmpImage image, std::uint32_t pixel, PackedColour colour, std::array<std::uint16_t, 3> rgb) {
        // The 8-bit bytes are set separately from the samples, so a case can give a wide pixel the
        // same bytes as another pixel.
        image.pixels[pixel * 3] = redOf(colour);
        image.pixels[pixel * 3 + 1] = greenOf(colour);
        image.pixels[pixel * 3 + 2] = blueOf(colour);
        image.wide.push_back({pixel, rgb});
        // Keeps the list in pixel order, the order the decoded list has, whichever pixel a nested
        // call adds first.
        std::sort(image.wide.begin(), image.wide.end(),
                  [](const WidePixel& a, const WidePixel& b) { return a.pixel < b.pixel; });
        return image;
    };
    struct Case {
        const char* name;
        BmpImage image;
        std::uint64_t distinct;
        std::string failure;
    };
    // In the first case pixel 6 has the 8-bit bytes of pixel 2, and the count is still 8. Two
    // pixels with samples 1, 2, 3 share one colour, so 7 remain and the second is a repeat; with a
    // last sample of 4 they are two colours. In the large picture 3085 is 12 x 257 + 1, just above
    // a level of the palette.
    const Case cases[] = {
        // High bytes those of another pixel's colour: still no repeat.
        {"one pixel between levels", widened(pictureOf(4, 2, two), 6, two[2], {65535, 0, 65534}), 8,
         "1 pixel outside the 2-level palette (first at column 2, row 1 from the bottom: 16-bit rgb(65535, 0, "
         "65534))"},
        {"two pixels between levels, the same samples",
         widened(widened(pictureOf(4, 2, two), 1, two[1], {1, 2, 3}), 5, two[5], {1, 2, 3}), 7,
         "1 pixel repeats a colour used before (first at column 1, row 1 from the bottom: 16-bit rgb(1, 2, 3)); "
         "2 pixels outside the 2-level palette (first at column 1, row 0 from the bottom: 16-bit rgb(1, 2, 3))"},
        {"two pixels between levels, other samples, the same high bytes",
         widened(widened(pictureOf(4, 2, two), 1, two[1], {1, 2, 3}), 5, two[1], {1, 2, 4}), 8,
         "2 pixels outside the 2-level palette (first at column 1, row 0 from the bottom: 16-bit rgb(1, 2, 3))"},
        {"one pixel between levels in 512 x 512", widened(pictureOf(512, 512, full), 1000, full[3], {0, 0, 3085}),
         262144,
         "1 pixel outside the 64-level palette (first at column 488, row 1 from the bottom: 16-bit rgb(0, 0, "
         "3085))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureVerdict verdict = checkPicture(c.image);
        // A wide pixel is always outside the palette, so none of these pictures can pass, whether
        // or not a colour repeats.
        EXPECT_FALSE(verdict.passes);
        EXPECT_EQ(verdict.distinctColours, c.distinct);
        EXPECT_EQ(verdict.failure, c.failure);
    }
}

TEST(PictureCheck, SnapshotsLeaveBlackPixelsOut) {
    const PackedColour black = packColour(0, 0, 0);
    const PackedColour red = packColour(255, 0, 0);
    const PackedColour green = packColour(0, 255, 0);
    const PackedColour blue = packColour(0, 0, 255);
    const PackedColour white = packColour(255, 255, 255);
    const std::vector<PackedColour> full = paletteColours(FullPixels);
    // The 64-level palette's first 1,000 colours in a 512 x 512 picture,
    // black elsewhere; black is full[0] and stays unpainted.
    ASSERT_EQ(full[0], black);
    std::vector<PackedColour> started(FullPixels, black);
    // Entries 1 to 999 are copied, 999 painted pixels at indexes 5000 to 5998. Entry 0 is left out
    // because it is black and would not count as painted.
    std::copy(full.begin() + 1, full.begin() + 1000, started.begin() + 5000);
    struct Case {
        const char* name;
        BmpImage image;
        std::uint64_t painted;
        std::uint64_t distinct;
        std::string failure; // empty: passes
    };
    // A picture with nothing painted passes with two zero counts, while one without pixels still
    // fails. In the large picture index 200000 is 390 x 512 + 320; it had been black, so the
    // copied colour raises the painted pixels to 1,000 and leaves 999 distinct.
    const Case cases[] = {
        {"black between painted pixels", pictureOf(3, 2, {black, red, black, green, blue, black}), 3, 3, ""},
        {"nothing painted", pictureOf(3, 2, std::vector<PackedColour>(6, black)), 0, 0, ""},
        {"a painted colour twice", pictureOf(3, 2, {black, red, black, green, red, white}), 4, 3,
         "1 pixel repeats a colour used before (first at column 1, row 1 from the bottom: rgb(255, 0, 0))"},
        {"a painted colour off the palette", pictureOf(3, 2, {black, packColour(0, 1, 0), black, green, red, white}), 4,
         4, "1 pixel outside the 2-level palette (first at column 1, row 0 from the bottom: rgb(0, 1, 0))"},
        {"started 512 x 512", pictureOf(512, 512, started), 999, 999, ""},
        {"started 512 x 512, a colour twice", pictureOf(512, 512, with(started, 200000, full[500])), 1000, 999,
         "1 pixel repeats a colour used before (first at column 320, row 390 from the bottom: rgb(" +
             std::to_string(redOf(full[500])) + ", " + std::to_string(greenOf(full[500])) + ", " +
             std::to_string(blueOf(full[500])) + "))"},
        {"no pixels", BmpImage{0, 5, {}, {}}, 0, 0, "the picture has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The true turns on the treatment of black as not painted.
        const PictureVerdict verdict = checkPicture(c.image, CheckOptions{true});
        EXPECT_EQ(verdict.passes, c.failure.empty());
        EXPECT_EQ(verdict.paintedPixels, c.painted);
        EXPECT_EQ(verdict.distinctColours, c.distinct);
        EXPECT_EQ(verdict.failure, c.failure);
    }
    // Without the option, the black pixels repeat one another.
    const PictureVerdict whole = checkPicture(cases[0].image);
    // All six pixels now count as painted. Black stands at indexes 0, 2 and 5: the first is its
    // use and the other two repeat it, beginning at column 2 of row 0.
    EXPECT_EQ(whole.paintedPixels, 6u);
    EXPECT_EQ(whole.failure,
              "2 pixels repeat a colour used before (first at column 2, row 0 from the bottom: rgb(0, 0, 0))");
}

TEST(FileRead, RefusesWhatIsNotABoundedRegularFile) {
    TemporaryWorkingFolder folder;
    // The stream is a temporary that closes at the end of the statement, so all 100 bytes are in
    // the file before it is read.
    std::ofstream("hundred.bin", std::ios::binary) << std::string(100, 'x');
    std::filesystem::create_directory("folder");

    // A limit equal to the size is enough; the 99 further down is the first one too small.
    const FileReadResult fits = readFileBounded("hundred.bin", 100);
    ASSERT_TRUE(fits.read) << fits.error;
    EXPECT_EQ(fits.bytes, Bytes(100, 'x'));
    // Reading /dev/null would simply give no bytes. It is refused for its kind, so a device is not
    // mistaken for an empty file.
    const FileReadResult device = readFileBounded("/dev/null", 100);
    EXPECT_FALSE(device.read);
    EXPECT_EQ(device.error, "not a regular file");

    EXPECT_EQ(readFileBounded("hundred.bin", 99).error,
              "too large: 100 bytes, more than any picture of at most 16777216 pixels can need");
    EXPECT_EQ(readFileBounded("folder", 100).error, "is a directory");
    // This device never runs out of bytes, so the kind must be settled without reading to the end.
    EXPECT_EQ(readFileBounded("/dev/zero", 100).error, "not a regular file");
    EXPECT_EQ(readFileBounded("missing.bmp", 100).error, "cannot open: No such file or directory");
}

TEST(FuzzInputs, CorpusAndRegressionsAreReadSafely) {
    // valid-* files are pictures, bad-* files are broken on purpose, and the
    // regressions are inputs that once made the reader fail.
    const std::filesystem::path fuzz = std::filesystem::path(HUESPIRAL_REFERENCE_DIR) / ".." / ".." / "fuzz";
    std::size_t seen = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(fuzz / folder)) {
            const std::string name = entry.path().filename().string();
            // The notes beside the inputs are no input themselves and must not count towards
            // `seen`.
            if (name == "README.md") {
                continue;
            }
            SCOPED_TRACE(std::string(folder) + "/" + name);
            ++seen;
            const Bytes file = readFileBytes(entry.path());
            const BmpReadResult result = decodePicture(file);
            if (result.read) {
                // Fatal if it fails, because the check on the next line goes through the pixels by
                // width and height.
                ASSERT_EQ(result.image.pixels.size(), std::size_t{result.image.width} * result.image.height * 3);
                const PictureVerdict verdict = checkPicture(result.image);
                EXPECT_EQ(verdict.passes, verdict.failure.empty());
            } else {
                EXPECT_FALSE(result.error.empty());
            }
            // The prefixes decide what is expected. Files without one, such as regressions, may be
            // read or refused, as long as a refusal gives a reason.
            if (name.rfind("valid-", 0) == 0) {
                EXPECT_TRUE(result.read) << result.error;
            }
            if (name.rfind("bad-", 0) == 0) {
                EXPECT_FALSE(result.read);
            }
        }
    }
    // Empty folders would let the loop pass without having tested anything.
    EXPECT_GT(seen, 0u);
}

// The tests compare all three parts: 0, 1 or 2 for pass, failed picture or error, the verdict
// lines, and the messages. `out` stays empty when the output was sent to a path other than the
// default.
struct ProgramRun {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out;
    std::string errors;
};

// Turns the bytes of a file into a string, so that captured output can be compared with expected
// text.
std::string fileText(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Runs huespiral-check with `arguments` in the working folder, its standard
// output going to `outPath`; a run that takes longer than `limit` is killed
// and fails the test.
ProgramRun runCheck(const std::vector<std::string>& arguments, const std::string& outPath = "check-out.txt",
                    std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    // Owns the text that `argv` points into. posix_spawn takes pointers to char that are not
    // const, so the words have to be writable strings, and they must not change once the pointers
    // are taken.
    std::vector<std::string> words{HUESPIRAL_CHECK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // By reference, because a pointer into a copy would be dangling after its turn of the loop.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The argument list ends at a null pointer; its length is not passed in any other way.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is at its end from the start, so a run cannot wait for a terminal. The three
    // files are opened in the child, and relative paths are looked up in the test's working
    // folder.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Truncation removes the text of an earlier run in the same folder, which would otherwise be
    // read as this one's.
    posix_spawn_file_actions_addopen(&actions, 2, "check-errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    // The result is an error number and not -1 with errno. The program is started by its path,
    // without a search through PATH.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    // Without a child there is nothing to wait for, so the run is returned with status -1 and
    // empty texts.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // WNOHANG returns 0 while the child is still running, which leaves room for the deadline.
        // An interrupted call is tried again; any other error ends the loop.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "still running after " << limit.count() << " ms: killed";
            ::kill(child, SIGKILL);
            // The killed child still has to be collected, or it would remain as a zombie. This
            // call may block, since SIGKILL cannot be ignored.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            // Replaces the status of the kill with a mark that the line after the loop turns into
            // -1.
            status = -1;
            break;
        }
        ::usleep(2000);
    }
    // The exit code has a meaning only after a normal exit. A run ended by a signal gives -1,
    // which no test expects.
    run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Another path may be a device: /dev/full gives zero bytes without end when it is read.
    if (outPath == "check-out.txt") {
        run.out = fileText(outPath);
    }
    run.errors = fileText("check-errors.txt");
    return run;
}

// Paints a whole picture of `size` in the working folder, whose images/
// folder then holds its ten snapshots, the finished picture last.
void paintPicture(ImageSize size) {
    // An existing folder is accepted, so a second painting writes over the snapshots of the first.
    std::filesystem::create_directory("images");
    std::int64_t now = 1'700'000'000'000'000'000;
    std::ostringstream console;
    std::ostringstream errors;
    // The clock moves on by 1,000 with each reading, so the painting does not depend on real time.
    // The lambda and both streams refer to locals of this function, which live until the painting
    // is done.
    RunIo io{[&] { return now += 1000; }, console, errors};
    // ASSERT is possible because the function returns nothing. It leaves just this function: after
    // a failure the calling test goes on.
    ASSERT_EQ(runGeneration(size, io, unseededRandSource()), 0) << errors.str();
    ASSERT_TRUE(std::filesystem::exists("images/09.bmp"));
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    // Replaces an existing file, and closes it at the end of the statement, so the checked program
    // finds the bytes complete.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(CheckProgram, PassesFinishedPictures) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const ProgramRun small = runCheck({"images/09.bmp"});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.out, "images/09.bmp: 64 x 64, 4096 distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(small.errors, "");

    // Moves the small picture away before the next painting writes its own images/09.bmp.
    std::filesystem::rename("images/09.bmp", "small.bmp");
    paintPicture(ImageSize{ImageWidth, ImageHeight});
    const ProgramRun both = runCheck({"small.bmp", "images/09.bmp"});
    EXPECT_EQ(both.status, 0);
    // 512 x 512 is 262,144, or 64 x 64 x 64. Each of the two files is thus held against a palette
    // of its own size, 16 and 64 levels.
    EXPECT_EQ(both.out,
              "small.bmp: 64 x 64, 4096 distinct colours: every pixel a different palette colour\n"
              "images/09.bmp: 512 x 512, 262144 distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(both.errors, "");
}

TEST(CheckProgram, FailsPicturesWithRepeatedOrForeignColours) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const Bytes finished = readFileBytes("images/09.bmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string verdict;
    };
    // The rows begin at byte 54 and are 192 bytes long without padding. The first case overwrites
    // bytes 57 to 59. The second changes stored row 2, column 10, and as rows are counted from the
    // bottom the message says row 2. Changing a multiple of 17 by one always leaves the 16-level
    // palette.
    const Case cases[] = {
        {"second pixel a copy of the first",
         [](Bytes& f) { std::copy(f.begin() + 54, f.begin() + 57, f.begin() + 57); },
         "4095 distinct colours: FAILS: 1 pixel repeats a colour used before (first at column 1, row 0 from the "
         "bottom"},
        {"one byte off its level", [](Bytes& f) { f[54 + 3 * (64 * 2 + 10)] ^= 1; },
         "FAILS: 1 pixel outside the 16-level palette (first at column 10, row 2 from the bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the finished picture each time, so that the cases do not add up.
        Bytes file = finished;
        c.damage(file);
        writeBytes("damaged.bmp", file);
        const ProgramRun run = runCheck({"damaged.bmp"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind("damaged.bmp: 64 x 64, ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        EXPECT_EQ(run.errors, "");
    }

    // The first snapshot shows a picture still mostly black.
    const ProgramRun early = runCheck({"images/00.bmp"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.out.find("FAILS: "), std::string::npos) << early.out;
    EXPECT_NE(early.out.find("repeat a colour used before"), std::string::npos) << early.out;
}

TEST(CheckProgram, GivesTheSameVerdictForEveryFormOfAPicture) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const BmpReadResult finished = decodeBmp(readFileBytes("images/09.bmp"));
    ASSERT_TRUE(finished.read) << finished.error;
    // Pixel (64 + 2) = 66 gets the colour of pixel 5, and the later of the two is the repeat that
    // must be reported.
    Bytes repeated = finished.image.pixels;
    // Column 2, row 1 from the bottom copies column 5 of the bottom row.
    std::copy_n(repeated.begin() + 5 * 3, 3, repeated.begin() + (64 + 2) * 3);
    struct Form {
        const char* name;
        std::function<Bytes(const Bytes&)> write;
    };
    // Five files with the same pixels. Two bottom-up BMPs, a top-down one and two PNGs have to
    // give the same position, counted from the bottom, although their rows are stored in different
    // orders.
    const Form forms[] = {
        {"writer.bmp", [](const Bytes& p) { return encodeBmp(p, 64, 64); }},
        {"32-bit.bmp",
         [](const Bytes& p) {
             return bmpOf({40, 32, 0, {}, false}, 64, 64, p);
         }},
        {"v5-top-down.bmp",
         [](const Bytes& p) {
             return bmpOf({124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true}, 64, 64, p);
         }},
        {"rgb.png",
         [](const Bytes& p) { return pngOf(64, 64, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(p, 64, 64, 3, false)); }},
        {"rgba-16.png",
         [](const Bytes& p) {
             return pngOf(64, 64, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, pngSamples(p, 64, 64, 4, true));
         }},
    };
    const std::string passes = ": 64 x 64, 4096 distinct colours: every pixel a different palette colour\n";
    // Bytes 15 to 17 are pixel 5, the source of the copy, so the expected colour is right for
    // whatever picture was painted.
    const std::string fails =
        ": 64 x 64, 4095 distinct colours: FAILS: 1 pixel repeats a colour used before (first "
        "at column 2, row 1 from the bottom: rgb(" +
        std::to_string(repeated[15]) + ", " + std::to_string(repeated[16]) + ", " + std::to_string(repeated[17]) +
        "))\n";
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        writeBytes(form.name, form.write(finished.image.pixels));
        writeBytes(std::string("repeat-") + form.name, form.write(repeated));
        const ProgramRun run = runCheck({form.name, std::string("repeat-") + form.name});
        // One passing and one failing file give 1, the worse of the two.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, form.name + passes + "repeat-" + form.name + fails);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(CheckProgram, RefusesUnreadableAndMalformedFiles) {
    TemporaryWorkingFolder folder;
    std::filesystem::create_directory("folder.bmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage; // null: no such file is written
        std::string error;
    };
    // Of the 78 bytes, 54 are headers, so a cut to 70 leaves 16 for the rows. The header alone is
    // enough to refuse 100,000 x 100,000: the 30,000,000,000 bytes are compared with the 24 that
    // follow.
    const Case cases[] = {
        {"missing", nullptr, "cannot open: No such file or directory"},
        {"truncated", [](Bytes& f) { f.resize(70); },
         "truncated: 3 x 2 needs 24 bytes of rows from offset 54, only 16 follow"},
        {"header cut", [](Bytes& f) { f.resize(40); },
         "truncated: the file is 40 bytes, shorter than its 54-byte header"},
        {"wrong signature", [](Bytes& f) { f[0] = 'X'; },
         "neither a BMP nor a PNG file: huespiral-check reads BMP (24- or 32-bit, uncompressed or bit fields) and "
         "PNG (8- or 16-bit)"},
        {"8-bit", [](Bytes& f) { putU16(f, 28, 8); }, "not 24- or 32-bit: 8 bits per pixel"},
        {"compressed", [](Bytes& f) { putU32(f, 30, 2); },
         "compressed (method 2): only uncompressed and bit-field pictures are read"},
        {"sizes beyond the file",
         [](Bytes& f) {
             putU32(f, 18, 100000);
             putU32(f, 22, 100000);
         },
         "truncated: 100000 x 100000 needs 30000000000 bytes of rows from offset 54, only 24 follow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(c.name) + ".bmp";
        // The null entry makes an empty function, which tests false, and the path then names
        // nothing.
        if (c.damage) {
            Bytes file = HandMade3x2;
            c.damage(file);
            writeBytes(path, file);
        }
        const ProgramRun run = runCheck({path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors, "huespiral-check: " + path + ": " + c.error + "\n");
    }
    // A folder can be named like a picture; the message must come from what it is.
    const ProgramRun directory = runCheck({"folder.bmp"});
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.errors, "huespiral-check: folder.bmp: is a directory\n");
}

TEST(CheckProgram, ReportsEveryFileAndExitsWithTheWorstStatus) {
    TemporaryWorkingFolder folder;
    {
        // A 2 x 2 picture of 2-level colours passes; repeated black fails.
        const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        writeBytes("good.bmp", encodeBmp(colours, 2, 2));
        // Twelve zero bytes are four black pixels, one use and three repeats.
        writeBytes("black.bmp", encodeBmp(Bytes(12, 0), 2, 2));
        // The signature is right, so the file is taken for a BMP and refused for its length.
        writeBytes("broken.bmp", Bytes{'B', 'M', 0});
    }
    const std::string good = "good.bmp: 2 x 2, 4 distinct colours: every pixel a different palette colour\n";
    const std::string black =
        "black.bmp: 2 x 2, 1 distinct colour: FAILS: 3 pixels repeat a colour used before "
        "(first at column 1, row 0 from the bottom: rgb(0, 0, 0))\n";

    // The good picture passes a second time, so the colours of one file are forgotten before the
    // next.
    const ProgramRun failing = runCheck({"good.bmp", "black.bmp", "good.bmp"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, good + black + good);

    // Status 2 from the first file must outlast the pass and the failure after it, and both of
    // those are still printed.
    const ProgramRun broken = runCheck({"broken.bmp", "good.bmp", "black.bmp"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.out, good + black);
    EXPECT_EQ(broken.errors,
              "huespiral-check: broken.bmp: truncated: the file is 3 bytes, shorter than its 54-byte header\n");
}

TEST(CheckProgram, JudgesSnapshotsWithUnfinished) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    std::vector<std::string> snapshots{"--unfinished"};
    for (int i = 0; i <= 9; ++i) {
        // One digit is enough for the names 00.bmp to 09.bmp.
        snapshots.push_back("images/0" + std::to_string(i) + ".bmp");
    }
    const ProgramRun all = runCheck(snapshots);
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(all.errors, "");
    std::istringstream lines(all.out);
    std::string line;
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(" painted pixels, "), std::string::npos);
        EXPECT_NE(line.find(": every painted pixel a different palette colour"), std::string::npos);
        ++seen;
    }
    // Proves that the loop saw a line for each of the ten snapshots.
    EXPECT_EQ(seen, 10u);
    // The finished picture's one black pixel counts as not painted.
    EXPECT_NE(all.out.find("images/09.bmp: 64 x 64, 4095 painted pixels, 4095 distinct colours: every painted "
                           "pixel a different palette colour\n"),
              std::string::npos)
        << all.out;

    // A painted pixel copied over an unpainted one.
    Bytes snapshot = readFileBytes("images/03.bmp");
    std::size_t painted = 54;
    // Moves on in whole pixels until one is not black. The rows have no padding at this width, and
    // the snapshot must contain a painted pixel for the scan to end.
    while (snapshot[painted] == 0 && snapshot[painted + 1] == 0 && snapshot[painted + 2] == 0) {
        painted += 3;
    }
    std::size_t unpainted = 54;
    // Looks for a black pixel, which a half-finished snapshot still has.
    while (snapshot[unpainted] != 0 || snapshot[unpainted + 1] != 0 || snapshot[unpainted + 2] != 0) {
        unpainted += 3;
    }
    // Adds one painted pixel in a colour already used, so the failure is a single repeat on the
    // palette.
    std::copy_n(snapshot.begin() + static_cast<std::ptrdiff_t>(painted), 3,
                snapshot.begin() + static_cast<std::ptrdiff_t>(unpainted));
    writeBytes("copied.bmp", snapshot);
    const ProgramRun copied = runCheck({"--unfinished", "copied.bmp"});
    EXPECT_EQ(copied.status, 1);
    EXPECT_NE(copied.out.find("FAILS: 1 pixel repeats a colour used before"), std::string::npos) << copied.out;
}

TEST(CheckProgram, OptionsComeBeforePictures) {
    TemporaryWorkingFolder folder;
    const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    writeBytes("good.bmp", encodeBmp(colours, 2, 2));
    writeBytes("-dash.bmp", encodeBmp(colours, 2, 2));
    // The two lines of text after a wrong option are the error and this usage; without a picture
    // the usage stands alone.
    const std::string usage = "usage: huespiral-check [--unfinished] [--] PICTURE...\n";
    const std::string good = ": 2 x 2, 4 distinct colours: every pixel a different palette colour\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string errors;
    };
    // Options end at the first picture or at "--", so a later --unfinished is looked for as a file
    // and good.bmp is judged with its black pixel. Given first, the option leaves 3 painted pixels
    // of 4. A name beginning with a dash needs "--" before it, or it is taken for an unknown
    // option.
    const Case cases[] = {
        {{"--unfinished", "good.bmp"},
         0,
         "good.bmp: 2 x 2, 3 painted pixels, 3 distinct colours: every painted pixel a different palette colour\n",
         ""},
        {{"--", "-dash.bmp"}, 0, "-dash.bmp" + good, ""},
        {{"--", "--unfinished"}, 2, "", "huespiral-check: --unfinished: cannot open: No such file or directory\n"},
        // After the first picture, everything is a picture.
        {{"good.bmp", "--unfinished"},
         2,
         "good.bmp" + good,
         "huespiral-check: --unfinished: cannot open: No such file or directory\n"},
        {{"--finished", "good.bmp"}, 2, "", "huespiral-check: unknown option --finished\n" + usage},
        {{"-dash.bmp"}, 2, "", "huespiral-check: unknown option -dash.bmp\n" + usage},
        {{"--unfinished"}, 2, "", usage},
        {{"--"}, 2, "", usage},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments) {
            trace += argument + " ";
        }
        SCOPED_TRACE(trace);
        const ProgramRun run = runCheck(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.errors, c.errors);
    }
    const ProgramRun help = runCheck({"--help", "good.bmp"});
    EXPECT_EQ(help.status, 0);
    // The help begins with the usage and an empty line, and goes to standard output with status 0
    // because it was asked for.
    EXPECT_EQ(help.out.rfind(usage + "\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--unfinished"), std::string::npos);
    EXPECT_EQ(help.errors, "");
}

TEST(CheckProgram, AnswersAtOnceForAFifo) {
    // Opening a FIFO for reading waits for a writer, which never comes here.
    TemporaryWorkingFolder folder;
    ASSERT_EQ(::mkfifo("fifo.bmp", 0600), 0) << std::strerror(errno);
    writeBytes("good.bmp", encodeBmp(Bytes{0, 0, 0, 255, 255, 255}, 2, 1));
    const auto started = std::chrono::steady_clock::now();
    // The limit of 10 seconds only stops a run that hangs; the next line is the stricter test,
    // with 5. The good picture after the FIFO must still be judged.
    const ProgramRun run = runCheck({"fifo.bmp", "good.bmp"}, "check-out.txt", std::chrono::seconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "good.bmp: 2 x 1, 2 distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(run.errors, "huespiral-check: fifo.bmp: not a regular file\n");
}

TEST(CheckProgram, UsageWithoutArguments) {
    TemporaryWorkingFolder folder;
    const ProgramRun run = runCheck({});
    // A call without pictures counts as a wrong call: status 2, with the usage on the error stream
    // and nothing on the other.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.errors, "usage: huespiral-check [--unfinished] [--] PICTURE...\n");
}

TEST(CheckProgram, VerdictLostOnAFullOutputIsNoSuccess) {
    TemporaryWorkingFolder folder;
    writeBytes("good.bmp", encodeBmp(Bytes{0, 0, 0, 255, 255, 255}, 2, 1));
    // Every write to this device fails as if the disk were full. The picture itself would pass, so
    // the 2 can only come from the lost output, and `out` is not read back here.
    const ProgramRun run = runCheck({"good.bmp"}, "/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "huespiral-check: cannot write to standard output\n");
}

} // namespace
} // namespace huespiral
