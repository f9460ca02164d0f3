// The PNG reader: colour types and depths in reading order, 16-bit samples
// between levels kept apart, and every file it cannot or need not decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <spng.h>
#include <zlib.h>

#include "picture/png_reader.h"
#include "picture_support.h"

namespace huespiral {
namespace {

TEST(PngReader, ReadsColourTypesAndDepthsTopRowFirst) {
    // 13 x 11 gives every interlaced pass some pixels, the smaller sizes
    // leave some passes empty.
    for (const auto& [width, height] : {std::pair{3u, 2u}, std::pair{5u, 3u}, std::pair{13u, 11u}}) {
        const Bytes pixels = asymmetricPixels(width, height);
        struct Case {
            const char* name;
            std::uint8_t colourType;
            std::uint8_t depth;
            std::size_t channels;
        };
        for (const Case& c :
             {Case{"RGB", SPNG_COLOR_TYPE_TRUECOLOR, 8, 3}, Case{"RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, 4},
              Case{"16-bit RGB", SPNG_COLOR_TYPE_TRUECOLOR, 16, 3},
              Case{"16-bit RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, 4}}) {
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " x " + std::to_string(height) +
                             (interlaced ? ", interlaced" : ""));
                const Bytes file = pngOf(width, height, c.colourType, c.depth,
                                         pngSamples(pixels, width, height, c.channels, c.depth == 16), {}, interlaced);
                const DecodedPictureResult result = decodeAs(readPng, file);
                ASSERT_TRUE(result.read) << result.error;
                EXPECT_EQ(result.image.width, width);
                EXPECT_EQ(result.image.height, height);
                EXPECT_EQ(result.image.pixels, pixels);
                EXPECT_TRUE(result.image.wide.empty());
            }
        }
    }

    // Grey and indexed pictures as the colours they show: 2 x 2, top row first.
    const DecodedPictureResult grey = decodeAs(readPng, pngOf(2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, {10, 20, 30, 40}));
    ASSERT_TRUE(grey.read) << grey.error;
    EXPECT_EQ(grey.image.pixels, (Bytes{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}));
    const DecodedPictureResult indexed = decodeAs(readPng, pngOf(2, 2, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1, 2, 1},
                                                                 {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}}));
    ASSERT_TRUE(indexed.read) << indexed.error;
    EXPECT_EQ(indexed.image.pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6}));
}

TEST(PngReader, KeepsSixteenBitSamplesBetweenLevelsApart) {
    // 2 x 2, top row first: the top-right pixel's green is one above 128 * 257,
    // the bottom-left pixel's blue one below 65535. Interlaced, the
    // bottom-left pixel comes before the top-right one.
    const std::vector<std::uint16_t> samples = {0, 0, 0, 257, 32897, 0, 514, 0, 65534, 65535, 65535, 65535};
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const DecodedPictureResult result =
            decodeAs(readPng, pngOf(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 16, bytes, {}, interlaced));
        ASSERT_TRUE(result.read) << result.error;
        EXPECT_EQ(result.image.pixels, (Bytes{0, 0, 0, 1, 128, 0, 2, 0, 255, 255, 255, 255}));
        ASSERT_EQ(result.image.wide.size(), 2u);
        EXPECT_EQ(result.image.wide[0].pixel, 1u);
        EXPECT_EQ(result.image.wide[0].rgb, (std::array<std::uint16_t, 3>{257, 32897, 0}));
        EXPECT_EQ(result.image.wide[1].pixel, 2u);
        EXPECT_EQ(result.image.wide[1].rgb, (std::array<std::uint16_t, 3>{514, 0, 65534}));
    }
}

// A chunk as the format frames it: length, name, data and the CRC-32 of
// name and data (computed bit by bit here), or that checksum plus one.
Bytes pngChunk(const std::string& name, const std::string& data, bool rightChecksum = true) {
    const auto length = static_cast<std::uint32_t>(data.size());
    Bytes chunk;
    for (int i = 3; i >= 0; --i) {
        chunk.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    for (const char c : name + data) {
        chunk.push_back(static_cast<std::uint8_t>(c));
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 4; i < chunk.size(); ++i) {
        crc ^= chunk[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    crc = (crc ^ 0xFFFFFFFFu) + (rightChecksum ? 0 : 1);
    for (int i = 3; i >= 0; --i) {
        chunk.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    return chunk;
}

TEST(PngReader, SkipsAnyNumberOfTextChunksAfterTheHeader) {
    const Bytes pixels = asymmetricPixels(5, 3);
    const Bytes plain = pngOf(5, 3, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(pixels, 5, 3, 3, false));
    constexpr std::size_t AfterHeader = 8 + 25; // the signature and the header chunk
    // The chunk framing above is the format's: libspng's own header chunk.
    ASSERT_EQ(pngChunk("IHDR", std::string(plain.begin() + 16, plain.begin() + 29)),
              Bytes(plain.begin() + 8, plain.begin() + AfterHeader));
    const Bytes text = pngChunk("tEXt", std::string("Comment\0", 8) + "a line of text");
    const Bytes compressed = pngChunk("zTXt", std::string("Comment\0\0", 9) + "not inflated");
    const Bytes international = pngChunk("iTXt", std::string("Title\0\0\0\0\0", 10) + "text");
    Bytes many(plain.begin(), plain.begin() + AfterHeader);
    // Far more than the 1,000 chunks libspng keeps, before and after the rows.
    for (int i = 0; i < 200'000; ++i) {
        const Bytes& chunk = i % 3 == 0 ? text : i % 3 == 1 ? compressed : international;
        many.insert(many.end(), chunk.begin(), chunk.end());
    }
    const std::size_t endChunk = plain.size() - 12;
    many.insert(many.end(), plain.begin() + AfterHeader, plain.begin() + static_cast<std::ptrdiff_t>(endChunk));
    many.insert(many.end(), text.begin(), text.end());
    many.insert(many.end(), plain.begin() + static_cast<std::ptrdiff_t>(endChunk), plain.end());
    const DecodedPictureResult read = decodeAs(readPng, many);
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_EQ(read.image.pixels, pixels);

    // A text chunk whose checksum is wrong is dropped, as libspng drops it.
    const Bytes wrong = pngChunk("tEXt", std::string("Comment\0", 8) + "a line of text", false);
    Bytes dropped(plain.begin(), plain.begin() + AfterHeader);
    dropped.insert(dropped.end(), wrong.begin(), wrong.end());
    dropped.insert(dropped.end(), plain.begin() + AfterHeader, plain.end());
    EXPECT_EQ(decodeAs(readPng, dropped).image.pixels, pixels);
    // Before the header chunk, a text chunk is as wrong as ever.
    Bytes first(plain.begin(), plain.begin() + 8);
    first.insert(first.end(), text.begin(), text.end());
    first.insert(first.end(), plain.begin() + 8, plain.end());
    EXPECT_FALSE(decodeAs(readPng, first).read);
}

TEST(PngReader, RefusesWhatItCannotOrNeedNotDecode) {
    const Bytes good = pngOf(5, 3, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(asymmetricPixels(5, 3), 5, 3, 3, false));
    ASSERT_TRUE(decodeAs(readPng, good).read);
    struct Case {
        const char* name;
        Bytes file;
        std::string error; // the start of it
    };
    Bytes badCrc = good;
    badCrc[20] ^= 1;
    const Case cases[] = {
        {"widest", withPngSize(good, 0x7FFFFFFF, 1), "not a readable PNG: "},
        // A size beyond the largest palette fails at the header (below);
        // one within it in a file too small is found short where it ends.
        {"4096 x 4096 in a small file", withPngSize(good, 4096, 4096), "cannot decode the PNG: "},
        {"rows missing", withPngSize(good, 5, 30), "cannot decode the PNG: "},
        {"header checksum wrong", badCrc, "not a readable PNG: "},
        {"signature only", Bytes(good.begin(), good.begin() + 8), "not a readable PNG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPictureResult result = decodeAs(readPng, c.file);
        EXPECT_FALSE(result.read);
        EXPECT_FALSE(result.tooManyPixels);
        EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << result.error;
        EXPECT_TRUE(result.image.pixels.empty());
    }
}

TEST(PngReader, RefusesEveryTruncatedCopyDownToTheEndChunksChecksum) {
    // Every shorter copy, in an exactly sized buffer for AddressSanitizer;
    // the last four are cut inside the end chunk's checksum, which covers no
    // pixel but says the file is whole.
    const Bytes good = pngOf(5, 3, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(asymmetricPixels(5, 3), 5, 3, 3, false));
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(good.size()) + " bytes");
        const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        const DecodedPictureResult result = decodeAs(readPng, prefix);
        EXPECT_FALSE(result.read);
        EXPECT_FALSE(result.error.empty());
        if (length + 4 >= good.size()) {
            EXPECT_EQ(result.error, "truncated: the file ends inside its end chunk");
        }
    }
    // Bytes after the end chunk are none of the picture's.
    Bytes trailing = good;
    trailing.insert(trailing.end(), {'m', 'o', 'r', 'e'});
    EXPECT_TRUE(decodeAs(readPng, trailing).read);
}

TEST(PngReader, SizesBeyondTheLargestPaletteAreNotDecoded) {
    // 1-bit grey rows of zeros compress to a small file that can hold them.
    expectDecodedUpToTheLargestPalette([](std::uint32_t width) {
        return decodeAs(readPng, pngOf(width, 4096, SPNG_COLOR_TYPE_GRAYSCALE, 1, Bytes((width + 7) / 8 * 4096, 0)));
    });
}

// What libspng makes of `file` decoded whole, to its end chunk: the
// independent reading that the rows read here are held to.
DecodedPictureResult decodedByLibspng(const Bytes& file) {
    DecodedPictureResult result;
    spng_ctx* png = spng_ctx_new(0);
    spng_set_image_limits(png, 1 << 16, 1 << 16);
    spng_set_png_buffer(png, file.data(), file.size());
    spng_ihdr header{};
    int code = spng_get_ihdr(png, &header);
    const bool wide = code == 0 && header.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGB8;
    std::size_t size = 0;
    Bytes decoded;
    if (code == 0 && std::uint64_t{header.width} * header.height > (1u << 22)) {
        code = SPNG_EOVERFLOW; // more than any fixture here: a damaged header
    }
    if (code == 0) {
        code = spng_decoded_image_size(png, format, &size);
    }
    if (code == 0) {
        decoded.resize(size);
        code = spng_decode_image(png, decoded.data(), size, format, 0);
    }
    if (code == 0) {
        code = spng_decode_chunks(png);
    }
    spng_ctx_free(png);
    if (code != 0) {
        result.error = spng_strerror(code);
        return result;
    }
    result.read = true;
    DecodedPicture& image = result.image;
    image.width = header.width;
    image.height = header.height;
    const std::size_t pixels = std::size_t{header.width} * header.height;
    image.pixels.resize(pixels * 3);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        if (!wide) {
            std::copy_n(decoded.data() + pixel * 3, 3, image.pixels.data() + pixel * 3);
            continue;
        }
        std::array<std::uint16_t, 3> rgb{};
        std::memcpy(rgb.data(), decoded.data() + pixel * 8, 6);
        for (std::size_t channel = 0; channel < 3; ++channel) {
            image.pixels[pixel * 3 + channel] = static_cast<std::uint8_t>(rgb[channel] >> 8);
        }
        if (rgb[0] % 257 != 0 || rgb[1] % 257 != 0 || rgb[2] % 257 != 0) {
            image.wide.push_back({static_cast<std::uint32_t>(pixel), rgb});
        }
    }
    return result;
}

// The reader gives the pixels and wide pixels libspng decodes, or refuses
// what libspng refuses.
void expectRowsReadAsLibspngReadsThem(const Bytes& file) {
    const DecodedPictureResult libspng = decodedByLibspng(file);
    const DecodedPictureResult here = decodeAs(readPng, file, false);
    EXPECT_EQ(here.read, libspng.read) << here.error << " / " << libspng.error;
    if (!here.read || !libspng.read) {
        return;
    }
    EXPECT_EQ(here.image.width, libspng.image.width);
    EXPECT_EQ(here.image.height, libspng.image.height);
    EXPECT_EQ(here.image.pixels, libspng.image.pixels);
    ASSERT_EQ(here.image.wide.size(), libspng.image.wide.size());
    for (std::size_t i = 0; i < here.image.wide.size(); ++i) {
        EXPECT_EQ(here.image.wide[i].pixel, libspng.image.wide[i].pixel);
        EXPECT_EQ(here.image.wide[i].rgb, libspng.image.wide[i].rgb);
    }
}

// Samples of `bytes` bytes that are neither smooth nor random, so that every
// filter gives other bytes, and 16-bit samples fall between levels.
Bytes mixedSamples(std::size_t bytes) {
    Bytes samples(bytes);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < bytes; ++i) {
        state = state * 1103515245u + 12345u;
        samples[i] = static_cast<std::uint8_t>(i % 7 < 4 ? i * 3 : state >> 24);
    }
    return samples;
}

TEST(PngReader, RowsReadAsLibspngReadsThemForEveryFilterTypeDepthAndInterlace) {
    struct Form {
        const char* name;
        std::uint8_t colourType;
        std::uint8_t depth;
        std::size_t channels;
    };
    const Form forms[] = {
        {"grey 1", SPNG_COLOR_TYPE_GRAYSCALE, 1, 1},
        {"grey 2", SPNG_COLOR_TYPE_GRAYSCALE, 2, 1},
        {"grey 4", SPNG_COLOR_TYPE_GRAYSCALE, 4, 1},
        {"grey 8", SPNG_COLOR_TYPE_GRAYSCALE, 8, 1},
        {"grey 16", SPNG_COLOR_TYPE_GRAYSCALE, 16, 1},
        {"indexed 1", SPNG_COLOR_TYPE_INDEXED, 1, 1},
        {"indexed 2", SPNG_COLOR_TYPE_INDEXED, 2, 1},
        {"indexed 4", SPNG_COLOR_TYPE_INDEXED, 4, 1},
        {"indexed 8", SPNG_COLOR_TYPE_INDEXED, 8, 1},
        {"grey and alpha 8", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, 2},
        {"grey and alpha 16", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16, 2},
        {"RGB 8", SPNG_COLOR_TYPE_TRUECOLOR, 8, 3},
        {"RGB 16", SPNG_COLOR_TYPE_TRUECOLOR, 16, 3},
        {"RGBA 8", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, 4},
        {"RGBA 16", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, 4},
    };
    struct Filter {
        const char* name;
        int choice;
    };
    const Filter filters[] = {{"none", SPNG_FILTER_CHOICE_NONE},   {"sub", SPNG_FILTER_CHOICE_SUB},
                              {"up", SPNG_FILTER_CHOICE_UP},       {"average", SPNG_FILTER_CHOICE_AVG},
                              {"paeth", SPNG_FILTER_CHOICE_PAETH}, {"any", SPNG_FILTER_CHOICE_ALL}};
    // One row, which has no row above; rows with one above; a width past a
    // piece given to the sink, not a multiple of a byte's low-depth samples.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{13, 1}, {13, 5}, {16390, 2}};
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < 200; ++i) { // fewer entries than 8-bit indices: those beyond show black
        palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    }
    for (const Form& form : forms) {
        for (const Filter& filter : filters) {
            for (const auto& [width, height] : sizes) {
                for (const bool interlaced : {false, true}) {
                    SCOPED_TRACE(std::string(form.name) + ", " + filter.name + ", " + std::to_string(width) + " x " +
                                 std::to_string(height) + (interlaced ? ", interlaced" : ""));
                    const std::size_t rowBytes = (std::size_t{width} * form.channels * form.depth + 7) / 8;
                    Bytes samples = mixedSamples(rowBytes * height);
                    const bool indexed = form.colourType == SPNG_COLOR_TYPE_INDEXED;
                    const Bytes file =
                        pngOf(width, height, form.colourType, form.depth, samples,
                              indexed ? std::vector(palette.begin(), palette.begin() + std::min(200, 1 << form.depth))
                                      : std::vector<std::array<std::uint8_t, 3>>{},
                              interlaced, filter.choice);
                    const DecodedPictureResult read = decodeAs(readPng, file);
                    ASSERT_TRUE(read.read) << read.error;
                    expectRowsReadAsLibspngReadsThem(file);
                }
            }
        }
    }
}

// Picture data made by hand: `rows` deflated, then `after` appended to the
// compressed stream (inside the picture data or, with its own chunk, after).
Bytes pngWithData(std::uint32_t width, std::uint32_t height, const Bytes& rows, const Bytes& streamTail,
                  const std::vector<Bytes>& chunksBeforeEnd, std::size_t cut = SIZE_MAX) {
    const Bytes header = pngOf(width, height, SPNG_COLOR_TYPE_TRUECOLOR, 8, Bytes(std::size_t{width} * height * 3));
    Bytes file(header.begin(), header.begin() + 33); // signature and header chunk
    uLongf length = compressBound(static_cast<uLong>(rows.size()));
    Bytes deflated(length);
    EXPECT_EQ(compress(deflated.data(), &length, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    deflated.resize(std::min<std::size_t>(length, cut));
    deflated.insert(deflated.end(), streamTail.begin(), streamTail.end());
    const Bytes data = pngChunk("IDAT", std::string(deflated.begin(), deflated.end()));
    file.insert(file.end(), data.begin(), data.end());
    for (const Bytes& chunk : chunksBeforeEnd) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    const Bytes end = pngChunk("IEND", "");
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

TEST(PngReader, RowsRefusedAsLibspngRefusesThem) {
    // Every shorter copy and every copy with one byte changed: the same
    // error, or the same pixels.
    const Bytes good =
        pngOf(6, 3, SPNG_COLOR_TYPE_TRUECOLOR, 16, mixedSamples(6 * 3 * 6), {}, false, SPNG_FILTER_CHOICE_ALL);
    // libspng reads no further than the end chunk's name; this reader reads
    // its checksum too.
    const std::size_t endChunk = good.size() - 12;
    for (std::size_t length = 0; length < endChunk; ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        expectRowsReadAsLibspngReadsThem(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    for (std::size_t at = 0; at < endChunk + 8; ++at) {
        for (const int change : {0x01, 0x20, 0x80}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(change));
            Bytes changed = good;
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ change);
            expectRowsReadAsLibspngReadsThem(changed);
        }
    }

    // Picture data wrong in ways a checksum does not show. 4 x 2 RGB: rows
    // of 13 bytes, filter byte first.
    Bytes rows(26, 7);
    rows[0] = 0;
    rows[13] = 4;
    Bytes badFilter = rows;
    badFilter[13] = 5;
    const Bytes text = pngChunk("tEXt", std::string("Comment\0", 8) + "after the rows");
    const Bytes time = pngChunk("tIME", std::string("\x07\xE8\x01\x02\x03\x04\x05", 7));
    const Bytes moreData = pngChunk("IDAT", "xx");
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"as made", pngWithData(4, 2, rows, {}, {})},
        {"an unknown filter", pngWithData(4, 2, badFilter, {}, {})},
        {"a row short", pngWithData(4, 2, Bytes(rows.begin(), rows.begin() + 13), {}, {})},
        {"a byte more", pngWithData(4, 2, Bytes(27, 0), {}, {})},
        {"a row more", pngWithData(4, 2, Bytes(39, 0), {}, {})},
        {"bytes after the stream", pngWithData(4, 2, rows, {1, 2, 3}, {})},
        {"the stream's checksum missing", pngWithData(4, 2, rows, {}, {}, 12)},
        {"the stream cut", pngWithData(4, 2, rows, {}, {}, 8)},
        {"picture data after the stream", pngWithData(4, 2, rows, {}, {moreData})},
        {"text after the rows", pngWithData(4, 2, rows, {}, {text})},
        {"a time after the rows", pngWithData(4, 2, rows, {}, {time})},
        {"two times after the rows", pngWithData(4, 2, rows, {}, {time, time})},
        {"picture data after text", pngWithData(4, 2, rows, {}, {text, moreData})},
        {"a header after the rows", pngWithData(4, 2, rows, {}, {pngChunk("IHDR", std::string(13, '\1'))})},
        {"an unknown critical chunk", pngWithData(4, 2, rows, {}, {pngChunk("CRIT", "")})},
        {"an unknown chunk", pngWithData(4, 2, rows, {}, {pngChunk("quIt", "abc")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRowsReadAsLibspngReadsThem(c.file);
    }
}

} // namespace
} // namespace huespiral
