// The BMP reader: every header and pixel form it reads, rows in reading
// order whichever way they are stored, and every malformed file refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "image/bmp.h"
#include "picture/bmp_reader.h"
#include "picture_support.h"

namespace huespiral {
namespace {

// The tests below damage or extend copies of this 78-byte file, so it has to be read as it stands
// before their results mean anything. It is a 54-byte header and two rows of 9 colour bytes, each
// padded to 12.
TEST(BmpReader, ReadsHandMadeFile) {
    const DecodedPictureResult result = decodeAs(readBmp, HandMade3x2);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(result.image.width, 3u);
    EXPECT_EQ(result.image.height, 2u);
    EXPECT_EQ(result.image.pixels, HandMade3x2Pixels);
}

TEST(BmpReader, ReadsBackWhatTheWriterWritesTopRowFirst) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    // The widths cover every row padding: 4 needs none, 1 and 5 one byte, 2 and 6 two, 3 and 7
    // three. The sizes with a zero side must be read as well, as pictures without pixels, and
    // still keep the other side's length.
    for (const Case c :
         {Case{3, 2}, Case{6, 5}, Case{1, 1}, Case{4, 3}, Case{5, 1}, Case{2, 7}, Case{0, 0}, Case{0, 3}, Case{7, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes canvas = asymmetricPixels(c.width, c.height);
        const DecodedPictureResult result = decodeAs(readBmp, encodeBmp(canvas, c.width, c.height));
        ASSERT_TRUE(result.read) << result.error;
        EXPECT_EQ(result.image.width, c.width);
        EXPECT_EQ(result.image.height, c.height);
        // The Canvas's row 0 is the bottom row on screen.
        EXPECT_EQ(result.image.pixels, flipRows(canvas, c.width, c.height));
    }
}

TEST(BmpReader, TrustsOffsetNotSizeFields) {
    // Pixel data 6 bytes past the header, bytes after the last row, and file
    // and image size fields that are wrong or zero, as other writers leave them.
    Bytes file = HandMade3x2;
    // The 6 bytes go in where the rows began, so the rows now start at 60, the value put in the
    // offset field at 10. A reader that assumed offset 54 would take the 0xAA bytes for colours.
    file.insert(file.begin() + 54, 6, 0xAA);
    file.insert(file.end(), 5, 0x55);
    putU32(file, 10, 60);
    putU32(file, 2, 12345);
    putU32(file, 34, 0);
    const DecodedPictureResult result = decodeAs(readBmp, file);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(result.image.pixels, HandMade3x2Pixels);
    EXPECT_EQ(decodeAs(readBmp, file, false).image.pixels, HandMade3x2Pixels);
    // Stored top-down, the rows are read in file order from the offset on,
    // from memory or a file as from a pipe.
    Bytes topDown = file;
    // A negative height means that the top row is stored first. The row bytes stay as they are, so
    // the same file now shows the picture upside down, hence the flipped expectation.
    putU32(topDown, 22, static_cast<std::uint32_t>(-2));
    const Bytes flipped = flipRows(HandMade3x2Pixels, 3, 2);
    EXPECT_EQ(decodeAs(readBmp, topDown).image.pixels, flipped);
    EXPECT_EQ(decodeAs(readBmp, topDown, false).image.pixels, flipped);
}

TEST(BmpReader, ReadsEveryHeaderAndPixelForm) {
    struct Case {
        const char* name;
        BmpForm form;
    };
    // The form lists header size, bits per pixel, compression method, the red, green, blue and
    // alpha masks, and whether the rows are stored top-down. Masks are read as little-endian
    // numbers: red mask 0xFF is the pixel's first byte in the file, and 0xFF00 its second, as in
    // the alpha-first case.
    const Case cases[] = {
        {"12-byte OS/2 core header, 24-bit", {12, 24, 0, {}, false}},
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
        // At 24 bits these widths need 3, 1 and 1 bytes of row padding, at 32 bits none, so a row
        // length worked out from the wrong pixel size shows up as shifted colours.
        for (const auto& [width, height] : {std::pair{3u, 2u}, std::pair{5u, 3u}, std::pair{1u, 4u}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " x " + std::to_string(height));
            const Bytes pixels = asymmetricPixels(width, height);
            const DecodedPictureResult result = decodeAs(readBmp, bmpOf(c.form, width, height, pixels));
            ASSERT_TRUE(result.read) << result.error;
            EXPECT_EQ(result.image.width, width);
            EXPECT_EQ(result.image.height, height);
            // The same pixels are expected for bottom-up and top-down forms: bmpOf takes them in
            // reading order and stores them as the form says, so nothing is flipped here, unlike
            // with encodeBmp.
            EXPECT_EQ(result.image.pixels, pixels);
        }
    }
}

// Each case changes a fresh copy of the good file and expects the exact message, so it also fixes
// which check comes first when a change breaks several rules at once.
TEST(BmpReader, RefusesMalformedFiles) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* error;
    };
    // The fields changed, by offset: data offset at 10, header size at 14, width at 18, height at
    // 22, planes at 26, bits per pixel at 28 and compression at 30. Rows start at 54 in the
    // undamaged file.
    const Case cases[] = {
        {"wrong signature", [](Bytes& f) { f[1] = 'A'; }, "not a BMP file: the signature is not \"BM\""},
        {"16 bits per pixel", [](Bytes& f) { putU16(f, 28, 16); }, "not 24- or 32-bit: 16 bits per pixel"},
        {"8 bits per pixel", [](Bytes& f) { putU16(f, 28, 8); }, "not 24- or 32-bit: 8 bits per pixel"},
        {"run-length compressed", [](Bytes& f) { putU32(f, 30, 1); },
         "compressed (method 1): only uncompressed and bit-field pictures are read"},
        {"JPEG inside", [](Bytes& f) { putU32(f, 30, 4); },
         "compressed (method 4): only uncompressed and bit-field pictures are read"},
        {"two planes", [](Bytes& f) { putU16(f, 26, 2); }, "2 colour planes (1 expected)"},
        {"header of 16 bytes", [](Bytes& f) { putU32(f, 14, 16); },
         "unsupported information header of 16 bytes (12, 40, 52, 56, 108 or 124 expected)"},
        {"OS/2 2.x header of 64 bytes", [](Bytes& f) { putU32(f, 14, 64); },
         "unsupported information header of 64 bytes (12, 40, 52, 56, 108 or 124 expected)"},
        {"version 5 header longer than the file", [](Bytes& f) { putU32(f, 14, 124); },
         "truncated: the file is 78 bytes, shorter than its 138-byte header"},
        {"negative width", [](Bytes& f) { putU32(f, 18, static_cast<std::uint32_t>(-3)); }, "negative width -3"},
        {"top-down, one row too many", [](Bytes& f) { putU32(f, 22, static_cast<std::uint32_t>(-3)); },
         "truncated: 3 x 3 (top-down) needs 36 bytes of rows from offset 54, only 24 follow"},
        {"lowest height", [](Bytes& f) { putU32(f, 22, 0x80000000u); },
         "3 x 2147483648 is 6442450944 pixels, more than the 16777216 colours of the largest palette: not decoded"},
        // Bit fields: the three masks follow the 40-byte header, at 54.
        {"bit fields, masks cut off",
         [](Bytes& f) {
             // Method 3 adds three 4-byte masks to the 54 header bytes, 66 in all; the cut to 60
             // falls inside the second mask.
             putU32(f, 30, 3);
             f.resize(60);
         },
         "truncated: the file is 60 bytes, shorter than its header and masks (66 bytes)"},
        {"bit fields, data offset over the masks",
         [](Bytes& f) {
             // The masks are made valid here because they are checked before the offset, which
             // still says 54; with a bad mask the message would be about that instead.
             putU32(f, 30, 3);
             putU32(f, 54, 0xFF0000);
             putU32(f, 58, 0xFF00);
             putU32(f, 62, 0xFF);
         },
         "pixel data offset 54 lies inside the 66-byte header"},
        {"bit fields, 5-bit red",
         [](Bytes& f) {
             // Only red is set, since it is the first mask to be checked; green and blue keep
             // whatever pixel bytes lie there. 0x7C00 covers bits 10 to 14, five bits within the
             // second byte.
             putU32(f, 30, 3);
             putU32(f, 54, 0x7C00);
         },
         "red mask 0x00007C00 is not one whole byte of the 24-bit pixel: only 8-bit masks on byte bounds are read"},
        {"bit fields, blue beyond a 24-bit pixel",
         [](Bytes& f) {
             // 0xFF000000 is a whole byte, but the fourth, and a 24-bit pixel has three. Red and
             // green are valid so that blue is the one named.
             putU32(f, 30, 3);
             putU32(f, 54, 0xFF);
             putU32(f, 58, 0xFF00);
             putU32(f, 62, 0xFF000000);
         },
         "blue mask 0xFF000000 is not one whole byte of the 24-bit pixel: only 8-bit masks on byte bounds are read"},
        {"bit fields, green and blue the same byte",
         [](Bytes& f) {
             // Each mask passes on its own as a whole byte of the pixel; only comparing them shows
             // that green and blue share one.
             putU32(f, 30, 3);
             putU32(f, 54, 0xFF0000);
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
             // The pixel count needs 64 bits: the product is just under 2 to the power 62.
             putU32(f, 18, 0x7FFFFFFF);
             putU32(f, 22, 0x7FFFFFFF);
         },
         "2147483647 x 2147483647 is 4611686014132420609 pixels, more than the 16777216 colours of the largest "
         "palette: not decoded"},
        // More pixels than any palette has: known at the header, whatever
        // follows; 196,608-byte rows times 21,846 rows wrap in 32 bits.
        {"row bytes that wrap in 32 bits",
         [](Bytes& f) {
             // The rows would take 4,295,098,368 bytes, which wraps to 131,072 in 32 bits. The
             // message must give the true pixel count.
             putU32(f, 18, 0x10000);
             putU32(f, 22, 0x5556);
         },
         "65536 x 21846 is 1431699456 pixels, more than the 16777216 colours of the largest palette: not decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = HandMade3x2;
        c.damage(file);
        const DecodedPictureResult result = decodeAs(readBmp, file);
        EXPECT_FALSE(result.read);
        // The expected flag is taken from the message: it must be set for the cases that name the
        // largest palette and clear for the others. judgeDroppedBmp relies on it to tell a picture
        // that is too large from a broken file, so a change to that wording has to be made here
        // too.
        EXPECT_EQ(result.tooManyPixels, std::string(c.error).find("largest palette") != std::string::npos);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.image.pixels.empty());
    }
}

TEST(BmpReader, RefusesMalformedCoreHeaderFiles) {
    // The 14-byte file header and the 12-byte core header make 26 bytes, followed by 24 bytes of
    // rows. Width, height, planes and bits are 16-bit fields at 18, 20, 22 and 24, hence putU16
    // and offsets that differ from the test above.
    const Bytes good = bmpOf({12, 24, 0, {}, false}, 3, 2, asymmetricPixels(3, 2));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* error;
    };
    // For the widest case, 65535 pixels take 196,605 bytes, padded to 196,608 a row, so two rows
    // need the 393,216 bytes in the message. Cutting to 25 bytes leaves the header one byte short.
    const Case cases[] = {
        // OS/2 1.x knows 1, 4, 8 and 24 bits, never 32.
        {"32 bits per pixel", [](Bytes& f) { putU16(f, 24, 32); }, "not 24-bit: 32 bits per pixel"},
        {"8 bits per pixel", [](Bytes& f) { putU16(f, 24, 8); }, "not 24-bit: 8 bits per pixel"},
        {"two planes", [](Bytes& f) { putU16(f, 22, 2); }, "2 colour planes (1 expected)"},
        {"one row too many", [](Bytes& f) { putU16(f, 20, 3); },
         "truncated: 3 x 3 needs 36 bytes of rows from offset 26, only 24 follow"},
        // The sizes are unsigned: 65535 is a width, not -1.
        {"widest", [](Bytes& f) { putU16(f, 18, 0xFFFF); },
         "truncated: 65535 x 2 needs 393216 bytes of rows from offset 26, only 24 follow"},
        {"offset inside the header", [](Bytes& f) { putU32(f, 10, 20); },
         "pixel data offset 20 lies inside the 26-byte header"},
        {"header cut", [](Bytes& f) { f.resize(25); },
         "truncated: the file is 25 bytes, shorter than its 26-byte header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.damage(file);
        const DecodedPictureResult result = decodeAs(readBmp, file);
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.image.pixels.empty());
        // A pipe finds each fault where its bytes end, with the same words.
        EXPECT_EQ(decodeAs(readBmp, file, false).error, c.error);
    }
}

TEST(BmpReader, RefusesEveryTruncatedCopy) {
    // Each shorter copy, from empty to one byte short; built in an exactly
    // sized buffer, so a read past its end shows under AddressSanitizer.
    for (const Bytes& whole : {HandMade3x2, encodeBmp(asymmetricPixels(5, 3), 5, 3),
                               bmpOf({12, 24, 0, {}, false}, 5, 3, asymmetricPixels(5, 3))}) {
        // The whole file must be read from a pipe and from memory with equal pixels first;
        // otherwise the refusals below could come from something other than the cut.
        const DecodedPictureResult piped = decodeAs(readBmp, whole, false);
        ASSERT_TRUE(piped.read) << piped.error;
        EXPECT_EQ(piped.image.pixels, decodeAs(readBmp, whole).image.pixels);
        // The loop stops before the full length, which is the one that must succeed. Cuts fall in
        // the signature, the header fields, the rows and the last row's padding, so a file that
        // lacks only padding bytes is refused too.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const DecodedPictureResult result = decodeAs(readBmp, prefix);
            EXPECT_FALSE(result.read);
            // A search from the back limited to position 0 is a test for how the text starts. The
            // rest of the message varies with the length, but the piped reading must give the same
            // one.
            EXPECT_EQ(result.error.rfind("truncated: ", 0), 0u) << result.error;
            EXPECT_EQ(decodeAs(readBmp, prefix, false).error, result.error);
        }
    }
    // Too short to say how long its header is: no size is claimed for it.
    EXPECT_EQ(decodeAs(readBmp, Bytes(HandMade3x2.begin(), HandMade3x2.begin() + 17)).error,
              "truncated: the file is 17 bytes, too short to give the size of its header (18 bytes needed)");
}

TEST(BmpReader, SizesBeyondTheLargestPaletteAreNotDecoded) {
    // At height 4096, a width of 4096 gives exactly 16,777,216 pixels, the size of the largest
    // palette, and 4097 is the first width beyond it.
    expectDecodedUpToTheLargestPalette([](std::uint32_t width) {
        // A 1 x 1 file serves as the header; its size fields are then overwritten and the file is
        // grown with zero bytes to the full length of the rows. With no row missing, a refusal can
        // only come from the pixel count, not from truncation.
        Bytes file = bmpOf({}, 1, 1, Bytes{1, 2, 3});
        putU32(file, 18, width);
        putU32(file, 22, 4096);
        file.resize(54 + std::size_t{bmpRowSize(width)} * 4096);
        return decodeAs(readBmp, file);
    });
}

} // namespace
} // namespace huespiral
