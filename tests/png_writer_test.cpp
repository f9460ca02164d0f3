// The PNG writer: the pixels read back as written, whichever filter the
// bytes get and however many data chunks they fill; a file the sink refuses
// part of is reported; the filter follows the values the bytes take.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <spng.h>

#include "image/png_writer.h"
#include "picture/picture_check.h"
#include "picture_support.h"

namespace huespiral {
namespace {

struct Chunk {
    std::string name;
    std::uint32_t length = 0;
};

std::uint32_t bigEndian(const Bytes& file, std::size_t at) {
    return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) |
           file[at + 3];
}

// The chunks of a PNG file in order, from its frames alone.
std::vector<Chunk> chunksOf(const Bytes& file) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = bigEndian(file, at);
        chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                                      file.begin() + static_cast<std::ptrdiff_t>(at) + 8),
                          length});
        at += std::size_t{length} + 12;
    }
    return chunks;
}

Bytes pngFile(const Bytes& canvasPixels, std::uint32_t width, std::uint32_t height) {
    Bytes file;
    EXPECT_TRUE(producePng(canvasPixels, width, height, [&](std::span<const std::uint8_t> block) {
        file.insert(file.end(), block.begin(), block.end());
        return true;
    }));
    return file;
}

// Bytes that deflate cannot shrink and that take every value: a
// multiplicative sequence's high bytes.
Bytes noisePixels(std::uint32_t width, std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 3);
    std::uint32_t state = 1;
    for (std::uint8_t& byte : pixels) {
        state = state * 1'103'515'245u + 12'345u; // wraps, as intended
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

TEST(PngWriter, PixelsReadBackTopRowFirstWhateverTheFilterAndChunks) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        Bytes pixels; // rows as a Canvas holds them
        std::size_t dataChunks;
    };
    // 3 x 2 and 13 x 11 leave a few byte values unused (no filter); the
    // noise takes all of them (Average) and, at 700 x 600, more than one
    // joined data chunk, the last one shorter.
    const std::vector<Case> cases{
        {"3 x 2", 3, 2, asymmetricPixels(3, 2), 1},
        {"13 x 11", 13, 11, asymmetricPixels(13, 11), 1},
        {"noise 16 x 16", 16, 16, noisePixels(16, 16), 1},
        {"noise 700 x 600", 700, 600, noisePixels(700, 600), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = pngFile(c.pixels, c.width, c.height);
        const DecodedPictureResult read = decodePicture(file);
        ASSERT_TRUE(read.read) << read.error;
        EXPECT_EQ(read.image.width, c.width);
        EXPECT_EQ(read.image.height, c.height);
        EXPECT_EQ(read.image.pixels, flipRows(c.pixels, c.width, c.height));

        const std::vector<Chunk> chunks = chunksOf(file);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().name, "IHDR");
        EXPECT_EQ(chunks.back().name, "IEND");
        std::size_t data = 0;
        for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
            ASSERT_EQ(chunks[i].name, "IDAT");
            // Every data chunk but the last is full.
            if (i + 2 < chunks.size()) {
                EXPECT_EQ(chunks[i].length, PngDataChunkBytes);
            }
            ++data;
        }
        EXPECT_EQ(data, c.dataChunks);
    }
}

TEST(PngWriter, ReportsASinkThatRefusesAnyPartOfTheFile) {
    const Bytes pixels = noisePixels(700, 600);
    const std::size_t whole = pngFile(pixels, 700, 600).size();
    // The signature, the header, the first data chunk, the last one, and
    // the end chunk's last byte.
    for (const std::size_t refusedAt : {std::size_t{0}, std::size_t{10}, std::size_t{40}, whole - 20, whole - 1}) {
        SCOPED_TRACE("refused at byte " + std::to_string(refusedAt));
        std::size_t accepted = 0;
        const bool produced = producePng(pixels, 700, 600, [&](std::span<const std::uint8_t> block) {
            if (accepted + block.size() > refusedAt) {
                return false;
            }
            accepted += block.size();
            return true;
        });
        EXPECT_FALSE(produced);
        EXPECT_LE(accepted, refusedAt);
    }
}

TEST(PngWriter, FiltersOnlyBytesThatTakeEveryValue) {
    Bytes all(256);
    for (std::size_t value = 0; value < all.size(); ++value) {
        all[value] = static_cast<std::uint8_t>(value);
    }
    const Bytes allButOne(all.begin(), all.end() - 1);
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    for (const Case& c : {Case{"no bytes", {}, SPNG_FILTER_CHOICE_NONE},
                          Case{"255 of the 256 values", allButOne, SPNG_FILTER_CHOICE_NONE},
                          Case{"all 256 values", all, SPNG_FILTER_CHOICE_AVG}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pngFilterChoice(c.bytes), c.expected);
    }
}

} // namespace
} // namespace huespiral
