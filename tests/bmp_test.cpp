// The BMP encoder: header fields, sizes, pixel and row layout, and the blocks
// it hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/bmp.h"

namespace huespiral {
namespace {

// Least significant byte first: 36 00 0C 00 in hexadecimal is 0x000C0036, or 786,486. Each byte is
// widened before the shift, because a plain byte becomes a signed int, which a shift by 24 can
// overflow. Nothing checks the range, so callers assert the file's size before they read fields.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::uint32_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

// Every pixel different and every channel different, so a swapped channel,
// a reversed row or a misplaced row shows.
std::vector<std::uint8_t> numberedPixels(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The values run from 1 to 251 and start again, so none is 0 and a pixel byte cannot pass
        // for padding or an unwritten byte. As 251 is prime, the pattern does not fall in step
        // with the three channels or with rows of 1536 bytes. The first 251 pixels each start with
        // a different value.
        pixels[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return pixels;
}

TEST(BmpHeader, FieldsForEachSize) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t fileSize;
        std::uint32_t imageSize;
    };
    // Rows are 3 * width + (width mod 4) bytes: 512 -> 1536, 3 -> 12, 1 -> 4.
    const Case cases[] = {
        {"512 x 512", 512, 512, 786'486, 786'432},
        {"3 x 2", 3, 2, 78, 24},
        {"1 x 1", 1, 1, 58, 4},
        {"6 x 5", 6, 5, 154, 100},
        {"0 x 5", 0, 5, 54, 0},
        {"5 x 0", 5, 0, 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = encodeBmp(numberedPixels(c.width, c.height), c.width, c.height);
        // An assertion that ends the test, because the reads below index into the header without a
        // check of their own.
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(bmpFileSize(c.width, c.height), c.fileSize);
        EXPECT_EQ(std::uint64_t{c.height} * bmpRowSize(c.width), c.imageSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32At(file, 2), c.fileSize);
        EXPECT_EQ(u32At(file, 10), 54u);
        EXPECT_EQ(u32At(file, 14), 40u);
        EXPECT_EQ(u32At(file, 18), c.width);
        // The height is stored as a positive number, which tells a reader that the first stored
        // row is the bottom one on screen.
        EXPECT_EQ(u32At(file, 22), c.height);
        EXPECT_EQ(u16At(file, 26), 1u);
        EXPECT_EQ(u16At(file, 28), 24u);
        EXPECT_EQ(u32At(file, 34), c.imageSize);
        // Reserved, compression, resolutions and colour counts.
        for (const std::size_t at : {6u,  7u,  8u,  9u,  30u, 31u, 32u, 33u, 38u, 39u, 40u, 41u,
                                     42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u, 51u, 52u, 53u}) {
            EXPECT_EQ(file[at], 0) << "header byte " << at;
        }
    }
}

TEST(BmpHeader, FullSizeBytesAsPublished) {
    const std::vector<std::uint8_t> file = encodeBmp(std::vector<std::uint8_t>(786'432, 0), 512, 512);
    // The first 38 bytes end with the image size field at offset 34, the last field that is not
    // zero.
    const std::vector<std::uint8_t> head(file.begin(), file.begin() + 38);
    const std::vector<std::uint8_t> expected = {0x42, 0x4D, 0x36, 0x00, 0x0C, 0x00, 0,    0,   0,    0,
                                                54,   0,    0,    0,    40,   0,    0,    0,   0x00, 0x02,
                                                0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 1,    0,   24,   0,
                                                0,    0,    0,    0,    0x00, 0x00, 0x0C, 0x00};
    EXPECT_EQ(head, expected);
    // An all-zero picture is black, with nothing but zeros after the header.
    EXPECT_EQ(std::count(file.begin() + 54, file.end(), 0), 786'432);
}

TEST(BmpPixels, StoredBlueGreenRed) {
    // Only the first pixel is coloured, with three different values, so each of the first three
    // bytes after the header can have come from one channel only.
    std::vector<std::uint8_t> pixels(3 * 2 * 3, 0);
    pixels[0] = 10; // red
    pixels[1] = 20; // green
    pixels[2] = 30; // blue
    const std::vector<std::uint8_t> file = encodeBmp(pixels, 3, 2);
    EXPECT_EQ(file[54], 30);
    EXPECT_EQ(file[55], 20);
    EXPECT_EQ(file[56], 10);
}

TEST(BmpPixels, RowsInInputOrderEachPaddedWithZeros) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> pixels; // red, green, blue
        std::vector<std::uint8_t> data;   // the bytes after the header
    };
    // The encoder keeps the order of the rows and does not flip them: input bytes 1 to 9 of the 3
    // x 2 case come out first, as 3 2 1 6 5 4 9 8 7 and three zeros. The four widths cover each
    // possible padding, 0 to 3 bytes.
    const Case cases[] = {
        {"3 x 2: three zero bytes per row",
         3,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0}},
        {"1 x 3: one zero byte per row", 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}},
        {"2 x 2: two zero bytes per row",
         2,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
        {"4 x 1: no padding", 4, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = encodeBmp(c.pixels, c.width, c.height);
        ASSERT_EQ(file.size(), 54 + c.data.size());
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()), c.data);
    }
}

// Rows are converted eight pixels at a time and the rest one by one: widths
// below, at and beside multiples of eight, every byte of every pixel.
TEST(BmpPixels, EveryChannelSwappedForWidthsAroundGroupsOfEight) {
    // Widths 1 and 7 have no full group, 8, 16 and 24 have no rest, and 101 is twelve groups and
    // five single pixels.
    for (const std::uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 101u}) {
        SCOPED_TRACE(width);
        // More than one row is needed, since the input has no padding and the file does: at width
        // 9 the second row starts at byte 27 of the pixels but at byte 28 of the file's rows.
        const std::uint32_t height = 3;
        const std::vector<std::uint8_t> pixels = numberedPixels(width, height);
        const std::vector<std::uint8_t> file = encodeBmp(pixels, width, height);
        ASSERT_EQ(file.size(), bmpFileSize(width, height));
        // Filled with zeros and written only where pixels go, so the comparison covers the padding
        // bytes too.
        std::vector<std::uint8_t> expected(file.size() - BmpHeaderSize, 0);
        for (std::size_t row = 0; row < height; ++row) {
            for (std::size_t column = 0; column < width; ++column) {
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    // Channel 0 in the file is blue, the third byte of the input pixel, hence 2 -
                    // channel. At width 9, row 1, column 0, byte 28 of the rows is byte 29 of the
                    // pixels.
                    expected[row * bmpRowSize(width) + 3 * column + channel] =
                        pixels[(row * width + column) * 3 + 2 - channel];
                }
            }
        }
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + BmpHeaderSize, file.end()), expected);
    }
}

TEST(BmpPixels, LastRowOfFullSizePictureEndsTheFile) {
    std::vector<std::uint8_t> pixels(std::size_t{512} * 512 * 3, 0);
    for (std::size_t column = 0; column < 512; ++column) {
        // Row 511 is the last in the input and starts at pixel byte 784,896. All the rows before
        // it stay black, so anything misplaced shows in the count of zeros below.
        std::uint8_t* pixel = &pixels[(511 * 512 + column) * 3];
        // The column is kept to 8 bits, so column 256 is 0 again; the check at the end narrows it
        // in the same way.
        pixel[0] = static_cast<std::uint8_t>(column); // red
        pixel[2] = 200;                               // blue
    }
    const std::vector<std::uint8_t> file = encodeBmp(pixels, 512, 512);
    ASSERT_EQ(file.size(), bmpFileSize(512, 512));
    // A row of 512 pixels has no padding, so this is 786,486 - 1536 = 784,950, which is the header
    // plus 511 rows.
    const std::size_t lastRow = file.size() - bmpRowSize(512);
    EXPECT_EQ(std::count(file.begin() + BmpHeaderSize, file.begin() + static_cast<std::ptrdiff_t>(lastRow), 0),
              511 * bmpRowSize(512));
    for (std::size_t column = 0; column < 512; ++column) {
        EXPECT_EQ(file[lastRow + 3 * column], 200) << "column " << column;
        EXPECT_EQ(file[lastRow + 3 * column + 2], static_cast<std::uint8_t>(column)) << "column " << column;
    }
}

TEST(BmpProduce, StopsWhenTheSinkRefuses) {
    const std::vector<std::uint8_t> pixels = numberedPixels(512, 512);
    std::size_t calls = 0;
    std::size_t bytes = 0;
    // The sink takes the first block and refuses the second. Exactly two calls show that the
    // producer went on after the acceptance and did not call again after the refusal.
    const bool complete = produceBmp(pixels, 512, 512, [&](std::span<const std::uint8_t> block) {
        ++calls;
        bytes += block.size();
        return calls < 2;
    });
    EXPECT_FALSE(complete);
    EXPECT_EQ(calls, 2u);
    // The refusal has to come before the file is complete, so a 512 x 512 picture must take more
    // than two blocks. Handing it over in larger blocks would break this test.
    EXPECT_LT(bytes, bmpFileSize(512, 512));
}

} // namespace
} // namespace huespiral
