// The checker's peak memory and time, under /usr/bin/time, for the largest
// pictures it judges, each given through a pipe: a 4,096 x 4,096 picture of
// every colour as BMP and PNG, 16-bit pictures whose samples are all
// between levels (a few hundred kilobytes that decode to 16,777,216 pixels),
// and streams that are no picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <spng.h>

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

struct Measured {
    int status = -1;
    std::string out;
    std::uint64_t peakBytes = 0;
    double seconds = 0;
};

// `command`'s output piped into the checker, under /usr/bin/time -v.
Measured checkThroughAPipe(const std::string& command) {
    ProcessPlan plan;
    plan.arguments = {"/bin/sh", "-c", command + " | /usr/bin/time -v -o time.txt \"$0\" -", HUESPIRAL_CHECK_PROGRAM};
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
        ": 4096 x 4096, 1 distinct colour: FAILS: 16777215 pixels repeat a colour used before "
        "(first at column 1, row 0: 16-bit rgb(1, 1, 1)); 16777216 pixels outside the "
        "256-level palette (levels round(j x 255 / 255): 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "
        "11, ...; first at column 0, row 0: 16-bit rgb(1, 1, 1))\n";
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
        // More colours between levels than are compared: the counts are bounds.
        {"16-bit, a gradient between levels", "cat gradient.png", 1,
         "(standard input): 4096 x 4096, at least 262144 distinct colours: FAILS: 16777216 pixels outside the "
         "256-level palette (levels round(j x 255 / 255): 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...; first at column "
         "0, row 0: 16-bit rgb(1, 0, 1)); 16515072 pixels of 16-bit colours between levels not compared with one "
         "another, beyond the first 262144 such colours\n"},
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

} // namespace
} // namespace huespiral
