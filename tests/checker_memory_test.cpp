// The checker's peak memory and time, under /usr/bin/time, for the largest
// pictures it judges and for hostile ones, each given by name and through a
// pipe with the same verdict: a 4,096 x 4,096 picture of every colour as BMP
// and PNG, 16-bit pictures whose samples are all between levels (a few
// hundred kilobytes that decode to 16,777,216 pixels), rows as wide and
// deep as a picture may have, headers alone, chunks libspng would cache,
// compressed data that goes on past the last row, sizes declared beyond any
// palette, picture data split by another chunk, and streams that are no
// picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <spng.h>
#include <zlib.h>

#include "picture/picture_check.h"
#include "picture_support.h"
#include "process_runner.h"
#include "test_support.h"

namespace huespiral {
namespace {

constexpr std::uint32_t Side = 4096;                 // pixels
constexpr std::uint64_t PeakLimit = 32'000'000;      // bytes of resident memory
constexpr std::uint32_t LargestPixels = Side * Side; // 2^24

// Every 24-bit colour once, in an order far from the colours' own: pixel p
// has colour p * an odd number mod 2^24, a permutation.
Bytes everyColour() {
    Bytes pixels(std::size_t{LargestPixels} * 3);
    for (std::uint32_t pixel = 0; pixel < LargestPixels; ++pixel) {
        const std::uint32_t colour = (pixel * 2654435761u) & 0xFFFFFFu;
        pixels[std::size_t{pixel} * 3] = static_cast<std::uint8_t>(colour);
        pixels[std::size_t{pixel} * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
        pixels[std::size_t{pixel} * 3 + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    return pixels;
}

// 16-bit RGB samples in host order for `pixels` pixels: `sample(pixel,
// channel)` each.
template <typename Sample>
Bytes wideSamples(std::uint32_t pixels, Sample sample) {
    Bytes bytes(std::size_t{pixels} * 6);
    auto* out = reinterpret_cast<std::uint16_t*>(bytes.data());
    for (std::uint32_t pixel = 0; pixel < pixels; ++pixel) {
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
            out[std::size_t{pixel} * 3 + channel] = sample(pixel, channel);
        }
    }
    return bytes;
}

void putBigEndian(Bytes& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

struct Measured {
    int status = -1;
    std::string out;
    std::uint64_t peakBytes = 0;
    double seconds = 0;
};

// `command`'s output piped into the checker, under /usr/bin/time -v; or,
// with `name`, the checker given that file.
Measured checkThroughAPipe(const std::string& command, const std::string& name = {}) {
    ProcessPlan plan;
    const std::string run = name.empty() ? command + " | /usr/bin/time -v -o time.txt \"$0\" -"
                                         : "/usr/bin/time -v -o time.txt \"$0\" " + name;
    plan.arguments = {"/bin/sh", "-c", run, HUESPIRAL_CHECK_PROGRAM};
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess(plan);
    Measured measured;
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(result.started) << result.setupFailure;
    measured.status = result.exitCode();
    measured.out = result.out + result.err;
    const Bytes report = readFileBytes("time.txt");
    const std::string text(report.begin(), report.end());
    const std::string key = "Maximum resident set size (kbytes): ";
    const std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
        measured.peakBytes = std::stoull(text.substr(at + key.size())) * 1024;
    }
    return measured;
}

TEST(CheckerMemory, LargestPicturesAndBombsAreCheckedInFewMegabytes) {
    if (HUESPIRAL_UNDER_SANITIZER) {
        GTEST_SKIP() << "the sanitizers' shadow memory is no measure of the checker's";
    }
    TemporaryWorkingFolder folder;
    {
        const Bytes pixels = everyColour();
        writeFileBytes("every.bmp", bmpOf(BmpForm{}, Side, Side, pixels));
        writeFileBytes("every.png", pngOf(Side, Side, SPNG_COLOR_TYPE_TRUECOLOR, 8, pixels));
        // Rows far wider than libspng is left: one row of every colour, two
        // rows of half of them each.
        writeFileBytes("every-row.png", pngOf(LargestPixels, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, pixels));
        writeFileBytes("two-rows.png", pngOf(LargestPixels / 2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, pixels));
    }
    // Samples of 1, or of a gradient: no pixel has an 8-bit colour.
    const auto one = [](std::uint32_t, std::uint32_t) -> std::uint16_t { return 1; };
    const auto gradient = [](std::uint32_t pixel, std::uint32_t channel) -> std::uint16_t {
        return static_cast<std::uint16_t>(channel == 0 ? pixel % Side + 1 : channel == 1 ? pixel / Side : 1);
    };
    writeFileBytes("bomb.png", pngOf(Side, Side, SPNG_COLOR_TYPE_TRUECOLOR, 16, wideSamples(LargestPixels, one)));
    writeFileBytes("gradient.png",
                   pngOf(Side, Side, SPNG_COLOR_TYPE_TRUECOLOR, 16, wideSamples(LargestPixels, gradient)));
    writeFileBytes("wide.png", pngOf(LargestPixels, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, wideSamples(LargestPixels, one)));
    writeFileBytes("tall.png", pngOf(1, LargestPixels, SPNG_COLOR_TYPE_TRUECOLOR, 16, wideSamples(LargestPixels, one)));
    writeFileBytes("interlaced.png",
                   pngOf(Side, Side, SPNG_COLOR_TYPE_TRUECOLOR, 16, wideSamples(LargestPixels, one), {}, true));

    const std::string offLevel =
        ": 4096 x 4096, 0 distinct colours: FAILS: the pixel at column 0, row 0 is outside the 256-level palette "
        "(levels round(j x 255 / 255): 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...): 16-bit rgb(1, 1, 1); read no "
        "further, 1 of 16777216 pixels read\n";
    struct Case {
        const char* name;
        std::string command;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"BMP of every colour", "cat every.bmp", 0,
         "(standard input): 4096 x 4096, 16777216 distinct colours: every pixel a different palette colour\n"},
        {"PNG of every colour", "cat every.png", 0,
         "(standard input): 4096 x 4096, 16777216 distinct colours: every pixel a different palette colour\n"},
        {"16-bit, one colour between levels", "cat bomb.png", 1, "(standard input)" + offLevel},
        {"16-bit, interlaced", "cat interlaced.png", 1, "(standard input)" + offLevel},
        {"16-bit, a gradient between levels", "cat gradient.png", 1,
         "(standard input): 4096 x 4096, 0 distinct colours: FAILS: the pixel at column 0, row 0 is outside the "
         "256-level palette (levels round(j x 255 / 255): 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...): 16-bit rgb(1, "
         "0, 1); read no further, 1 of 16777216 pixels read\n"},
        {"16-bit, one column", "cat tall.png", 1, ""},
        {"16-bit, one row", "cat wide.png", 1, ""},
        {"PNG of every colour in one row", "cat every-row.png", 0,
         "(standard input): 16777216 x 1, 16777216 distinct colours: every pixel a different palette colour\n"},
        {"PNG of every colour in two rows", "cat two-rows.png", 0,
         "(standard input): 8388608 x 2, 16777216 distinct colours: every pixel a different palette colour\n"},
        // Refused at their first bytes, however long they go on.
        {"zeros", "cat /dev/zero", 2,
         "huespiral-check: (standard input): neither a BMP nor a PNG file: " + std::string(ReadableFormats) + "\n"},
        {"a repeated line", "yes", 2,
         "huespiral-check: (standard input): neither a BMP nor a PNG file: " + std::string(ReadableFormats) + "\n"},
        {"random bytes", "head -c 300000000 /dev/urandom", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Measured measured = checkThroughAPipe(c.command);
        std::cout << c.name << ": " << measured.peakBytes / 1000 << " kB at most, " << measured.seconds << " s\n";
        EXPECT_EQ(measured.status, c.status) << measured.out;
        if (!c.out.empty()) {
            EXPECT_EQ(measured.out, c.out);
        }
        EXPECT_LE(measured.peakBytes, PeakLimit);
    }
}

// A PNG chunk: length, name, data, checksum.
Bytes chunk(const char* name, const Bytes& data) {
    Bytes out(12 + data.size());
    putBigEndian(out, 0, static_cast<std::uint32_t>(data.size()));
    std::memcpy(out.data() + 4, name, 4);
    std::copy(data.begin(), data.end(), out.begin() + 8);
    const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4)));
    putBigEndian(out, out.size() - 4, crc);
    return out;
}

// The signature and header chunk of a PNG of this size and form.
Bytes pngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
                bool interlaced) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header(13);
    putBigEndian(header, 0, width);
    putBigEndian(header, 4, height);
    header[8] = depth;
    header[9] = colourType;
    header[12] = interlaced ? 1 : 0;
    const Bytes ihdr = chunk("IHDR", header);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    return out;
}

// `rows` (filter bytes included) deflated at the fastest level, then
// `zeros` more zero bytes in the same stream.
Bytes deflated(const Bytes& rows, std::uint64_t zeros) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    Bytes out;
    Bytes piece(1 << 20);
    const Bytes blank(1 << 20, 0);
    auto feed = [&](const std::uint8_t* data, std::size_t length, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(length);
        do {
            z.next_out = piece.data();
            z.avail_out = static_cast<uInt>(piece.size());
            deflate(&z, flush);
            out.insert(out.end(), piece.begin(), piece.end() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(rows.data(), rows.size(), Z_NO_FLUSH);
    for (; zeros > 0; zeros -= std::min<std::uint64_t>(zeros, blank.size())) {
        feed(blank.data(), static_cast<std::size_t>(std::min<std::uint64_t>(zeros, blank.size())), Z_NO_FLUSH);
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

Bytes concatenated(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A 2 x 2 picture of the 2-level palette's colours, RGB 8-bit: its rows,
// filter bytes included.
Bytes twoByTwoRows() { return {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255}; }

TEST(CheckerMemory, HostileInputsByNameAndThroughAPipeAlike) {
    if (HUESPIRAL_UNDER_SANITIZER) {
        GTEST_SKIP() << "the sanitizers' shadow memory is no measure of the checker's";
    }
    TemporaryWorkingFolder folder;
    const Bytes end = chunk("IEND", {});
    {
        // Every colour once as 16-bit RGBA samples v * 257 in two rows of
        // 8,388,608: the row above is held as 3 bytes a pixel.
        const Bytes pixels = everyColour();
        Bytes rgba(pixels.size() / 3 * 8);
        auto* out = reinterpret_cast<std::uint16_t*>(rgba.data());
        for (std::size_t pixel = 0; pixel < pixels.size() / 3; ++pixel) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                out[pixel * 4 + channel] = static_cast<std::uint16_t>(pixels[pixel * 3 + channel] * 257);
            }
            out[pixel * 4 + 3] = static_cast<std::uint16_t>(pixel * 7);
        }
        writeFileBytes("deep-two-rows.png",
                       pngOf(LargestPixels / 2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, rgba, {}, false));
    }
    // The widest row, 16-bit RGBA and interlaced, of black: fails at its
    // second pixel, after the reader has set up for rows of that width.
    writeFileBytes("deep-wide-interlaced.png", pngOf(LargestPixels, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16,
                                                     Bytes(std::size_t{LargestPixels} * 8, 0), {}, true));
    writeFileBytes("header-alone.png", pngHeader(LargestPixels, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, true));
    writeFileBytes("giant-header-alone.png", pngHeader(65535, 65535, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false));
    const Bytes header = pngHeader(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, false);
    const Bytes data = chunk("IDAT", deflated(twoByTwoRows(), 0));
    {
        // 15 MB of Exif, and an ICC profile that inflates to 15 MB.
        Bytes exif(15'000'000, 'x');
        exif[0] = 'M';
        exif[1] = 'M';
        Bytes profile = {'p', 0, 0};
        const Bytes inflated = deflated(Bytes(15'000'000, 7), 0);
        profile.insert(profile.end(), inflated.begin(), inflated.end());
        writeFileBytes("chunk-caches.png",
                       concatenated({header, chunk("iCCP", profile), chunk("eXIf", exif), data, end}));
    }
    // 1 GiB of zeros after the rows in the same compressed stream.
    writeFileBytes("trailing-zeros.png",
                   concatenated({header, chunk("IDAT", deflated(twoByTwoRows(), std::uint64_t{1} << 30)), end}));
    {
        // Picture data split by a text chunk, at a narrow and a wide width.
        const Bytes text = chunk("tEXt", Bytes{'a', 0, 'b'});
        const Bytes whole = deflated(twoByTwoRows(), 0);
        const Bytes first(whole.begin(), whole.begin() + 4);
        const Bytes second(whole.begin() + 4, whole.end());
        writeFileBytes("split.png", concatenated({header, chunk("IDAT", first), text, chunk("IDAT", second), end}));
        Bytes wideRow(1 + 3 * 1'000'000, 0);
        const Bytes wideData = deflated(wideRow, 0);
        writeFileBytes("split-wide.png",
                       concatenated({pngHeader(1'000'000, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false),
                                     chunk("IDAT", Bytes(wideData.begin(), wideData.begin() + 4)), text,
                                     chunk("IDAT", Bytes(wideData.begin() + 4, wideData.end())), end}));
    }
    {
        // BMP headers declaring 2^31 - 1 square, and 4,096 x 4,096, followed
        // by endless zeros.
        Bytes giant = bmpOf(BmpForm{}, 1, 1, Bytes(3, 0));
        giant.resize(54);
        putU32(giant, 18, 0x7FFFFFFF);
        putU32(giant, 22, 0x7FFFFFFF);
        writeFileBytes("giant.bmp", giant);
        Bytes black = giant;
        putU32(black, 18, 4096);
        putU32(black, 22, 4096);
        writeFileBytes("black-header.bmp", black);
    }
    const std::string split =
        "cannot decode the PNG: its picture data (IDAT) ends before its last row, at a tEXt "
        "chunk; the PNG standard requires it in consecutive chunks\n";
    struct Case {
        const char* name;
        std::string file;   // checked by name and through a pipe
        std::string source; // else a command piped in
        int status;
        std::string out; // after the picture's name; empty: not compared
    };
    const Case cases[] = {
        {"16-bit RGBA in two rows of every colour", "deep-two-rows.png", "", 0,
         ": 8388608 x 2, 16777216 distinct colours: every pixel a different palette colour\n"},
        {"16-bit RGBA interlaced in one row", "deep-wide-interlaced.png", "", 1,
         ": 16777216 x 1, 1 distinct colour: FAILS: the pixel at column 8, row 0 repeats a colour used before: "
         "rgb(0, 0, 0); read no further, 2 of 16777216 pixels read\n"},
        {"a header alone", "header-alone.png", "", 2, ": cannot decode the PNG: end of stream\n"},
        {"a giant header alone", "giant-header-alone.png", "", 1,
         ": 65535 x 65535: FAILS: 65535 x 65535 is 4294836225 pixels, more than the 16777216 colours of the "
         "largest palette: not decoded\n"},
        {"chunks libspng would cache", "chunk-caches.png", "", 0,
         ": 2 x 2, 4 distinct colours: every pixel a different palette colour\n"},
        {"a gigabyte of zeros after the rows", "trailing-zeros.png", "", 0,
         ": 2 x 2, 4 distinct colours: every pixel a different palette colour\n"},
        {"picture data split", "split.png", "", 2, ": " + split},
        {"picture data split, a wide row", "split-wide.png", "", 2, ": " + split},
        {"a BMP header of 2^31 - 1 square", "giant.bmp", "", 1, ""},
        {"a BMP header of 2^31 - 1 square, then zeros", "", "cat giant.bmp /dev/zero", 1,
         ": 2147483647 x 2147483647: FAILS: 2147483647 x 2147483647 is 4611686014132420609 pixels, more than the "
         "16777216 colours of the largest palette: not decoded\n"},
        {"a BMP header of 4096 x 4096, then zeros", "", "cat black-header.bmp /dev/zero", 1,
         ": 4096 x 4096, 1 distinct colour: FAILS: the pixel at column 1, row 4095 repeats a colour used before: "
         "rgb(0, 0, 0); read no further, 2 of 16777216 pixels read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool named = !c.file.empty();
        const Measured piped = checkThroughAPipe(named ? "cat " + c.file : c.source);
        std::cout << c.name << ": " << piped.peakBytes / 1000 << " kB at most, " << piped.seconds << " s";
        EXPECT_EQ(piped.status, c.status) << piped.out;
        EXPECT_LE(piped.peakBytes, PeakLimit);
        EXPECT_LT(piped.seconds, 2.0);
        const bool refused = c.status == 2;
        const std::string prefix = refused ? "huespiral-check: (standard input)" : "(standard input)";
        if (!c.out.empty()) {
            EXPECT_EQ(piped.out, prefix + c.out);
        }
        if (named) {
            const Measured byName = checkThroughAPipe("", c.file);
            std::cout << "; by name " << byName.peakBytes / 1000 << " kB, " << byName.seconds << " s";
            EXPECT_EQ(byName.status, piped.status);
            EXPECT_EQ(byName.out, (refused ? "huespiral-check: " : "") + c.file +
                                      piped.out.substr(std::min(piped.out.size(), prefix.size())));
            EXPECT_LE(byName.peakBytes, PeakLimit);
            EXPECT_LT(byName.seconds, 2.0);
        }
        std::cout << "\n";
    }
}

} // namespace
} // namespace huespiral
