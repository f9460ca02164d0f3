// The picture check: reading a file, a pipe or memory through a byte stream,
// telling its form by its signature, and judging its pixels against the
// palette of its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "image/file_descriptor.h"
#include "picture/byte_stream.h"
#include "picture/picture_check.h"
#include "picture_support.h"
#include "test_support.h"

namespace huespiral {
namespace {

TEST(PictureFile, NamesThePicturesItDoesNotRead) {
    // The shared tail of the messages, here typed out rather than taken from ReadableFormats, so a
    // change of that wording shows up as a failure.
    const std::string reads = ": BMP (24- or 32-bit, uncompressed or bit fields) and PNG (8- or 16-bit) are read";
    struct Case {
        const char* name;
        std::string start;
        std::string error;
    };
    // A literal given without a length ends at its first zero byte when it becomes a std::string,
    // so the JPEG case is the four bytes FF D8 FF E0. The TIFF and JPEG 2000 signatures contain
    // zeros that matter, hence their explicit lengths of 8 and 10; a changed literal needs its
    // length changed with it.
    const Case cases[] = {
        {"GIF", "GIF89a\x03\x00\x02\x00", "a GIF picture" + reads},
        {"old GIF", "GIF87a", "a GIF picture" + reads},
        {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "a JPEG picture" + reads},
        {"TIFF", std::string("II*\0\x08\0\0\0", 8), "a TIFF picture" + reads},
        {"WebP", "RIFF\x10\0\0\0WEBPVP8 ", "a RIFF file (WebP or another)" + reads},
        {"JPEG 2000", std::string("\0\0\0\x0CjP  \r\n", 10), "a JPEG 2000 picture" + reads},
        {"text", "width,height\n", "neither a BMP nor a PNG file" + reads},
        {"text starting as a TIFF does", "MM is no picture", "neither a BMP nor a PNG file" + reads},
        {"one byte of a BMP signature", "B", "truncated: the file is 1 byte, too short for a BMP signature"},
        {"one byte of no signature", "\x89", "neither a BMP nor a PNG file" + reads},
        // Empty, whatever its name says it is.
        {"empty", "", "empty file" + reads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes built from the iterators turns each char into an unsigned byte, so \x89 arrives as
        // 137 even where char is signed.
        const DecodedPictureResult result = decodePicture(Bytes(c.start.begin(), c.start.end()));
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(PictureCheck, JudgesEachPixelAgainstThePaletteOfItsSize) {
    // The palettes come in index order with blue changing fastest: two[1] is rgb(0, 0, 255) and
    // two[6] is rgb(255, 255, 0). The messages expected below rest on this order.
    const std::vector<PackedColour> two = paletteColours(8);           // levels 0, 255
    const std::vector<PackedColour> sixteen = paletteColours(4096);    // levels 0, 17, ..., 255
    const std::vector<PackedColour> full = paletteColours(FullPixels); // levels 0, 4, ..., 255
    struct Case {
        const char* name;
        DecodedPicture image;
        // The colours accepted before the reading stopped; the pixel at fault is not among them.
        // With pixel 5 at fault, 5 colours are distinct while 6 pixels are read.
        std::uint64_t distinct;
        std::string failure; // empty: passes
    };
    // Positions count along the rows from 0: pixel 5 of a picture 4 wide is column 1, row 1, and
    // pixel 1000 of one 512 wide is column 488, row 1, as 512 + 488 = 1000. The fault is reported
    // where the second use of a colour stands, so changing pixel 0 to two[6] puts it at pixel 6,
    // whose own colour was right. A picture of 6 pixels is still judged against the 8 colours of
    // the 2-level palette, and may leave some of them unused.
    const Case cases[] = {
        {"whole 2-level palette", pictureOf(4, 2, two), 8, ""},
        {"part of the 2-level palette", pictureOf(3, 2, two), 6, ""},
        {"whole 16-level palette", pictureOf(64, 64, sixteen), 4096, ""},
        {"one colour twice", pictureOf(4, 2, with(two, 5, two[1])), 5,
         "the pixel at column 1, row 1 repeats a colour used before: rgb(0, 0, 255); read no further, 6 of 8 pixels "
         "read"},
        {"a copy before its original", pictureOf(4, 2, with(two, 0, two[6])), 6,
         "the pixel at column 2, row 1 repeats a colour used before: rgb(255, 255, 0); read no further, 7 of 8 pixels "
         "read"},
        // The program's own size, whose repeats are found another way.
        {"whole 64-level palette", pictureOf(512, 512, full), 262144, ""},
        {"one colour twice in 512 x 512", pictureOf(512, 512, with(full, 1000, full[3])), 1000,
         "the pixel at column 488, row 1 repeats a colour used before: rgb(0, 0, 12); read no further, 1001 of 262144 "
         "pixels read"},
        {"a copy before its original in 512 x 512", pictureOf(512, 512, with(full, 7, full[262143])), 262143,
         "the pixel at column 511, row 511 repeats a colour used before: rgb(255, 255, 255); read no further, 262144 "
         "of 262144 pixels read"},
        {"black everywhere", pictureOf(3, 2, std::vector<PackedColour>(6, 0)), 1,
         "the pixel at column 1, row 0 repeats a colour used before: rgb(0, 0, 0); read no further, 2 of 6 pixels "
         "read"},
        {"a level between the palette's", pictureOf(4, 2, with(two, 2, packColour(0, 128, 255))), 2,
         "the pixel at column 2, row 0 is outside the 2-level palette (levels round(j x 255 / 1): 0, 255): rgb(0, 128, "
         "255); read no further, 3 of 8 pixels read"},
        // 4 is a level of the 64-level palette, not of the 16-level one.
        {"a level of a larger palette", pictureOf(64, 64, with(sixteen, 64 * 3 + 5, packColour(4, 0, 0))), 197,
         "the pixel at column 5, row 3 is outside the 16-level palette (levels round(j x 255 / 15): 0, 17, 34, 51, 68, "
         "85, 102, 119, 136, 153, 170, 187, ...): rgb(4, 0, 0); read no further, 198 of 4096 pixels read"},
        // The first fault found decides; the repeat after it is not looked at.
        {"both faults", pictureOf(4, 2, with(with(two, 7, two[0]), 6, packColour(1, 1, 1))), 6,
         "the pixel at column 2, row 1 is outside the 2-level palette (levels round(j x 255 / 1): 0, 255): rgb(1, 1, "
         "1); read no further, 7 of 8 pixels read"},
        {"no pixels", DecodedPicture{0, 5, {}, {}}, 0, "the picture has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No options are given, so black counts as a colour like the others and the second black
        // pixel is a repeat.
        const PictureVerdict verdict = checkPicture(c.image);
        EXPECT_EQ(verdict.passes, c.failure.empty());
        EXPECT_EQ(verdict.distinctColours, c.distinct);
        EXPECT_EQ(verdict.failure, c.failure);
    }
}

// A 16-bit sample can lie off the palette although its high byte is a level. 12 is a level of the
// 64-level palette and is 12 x 257 = 3084 in 16 bits; the 3085 used below has the same high byte
// but is one step above it. Such a pixel has to be reported as outside the palette, not as a
// repeat of the pixel its high bytes match.
TEST(PictureCheck, SixteenBitSamplesBetweenLevelsAreOutsideThePalette) {
    const std::vector<PackedColour> two = paletteColours(8);
    const std::vector<PackedColour> full = paletteColours(FullPixels);
    // `pixel` of the picture made wide: its high bytes stay those of
    // `colour`, its samples are `rgb`.
    auto widened = [](DecodedPicture image, std::uint32_t pixel, PackedColour colour,
                      std::array<std::uint16_t, 3> rgb) {
        // The picture holds three bytes a pixel, red first, so the pixel's samples start at pixel
        // * 3. These bytes and the 16-bit samples are set independently, which lets a case pair
        // any samples with the colour of another pixel.
        image.pixels[pixel * 3] = redOf(colour);
        image.pixels[pixel * 3 + 1] = greenOf(colour);
        image.pixels[pixel * 3 + 2] = blueOf(colour);
        image.wide.push_back({pixel, rgb});
        // Keeps the wide pixels in ascending order of their index, whatever order nested calls add
        // them in.
        std::sort(image.wide.begin(), image.wide.end(),
                  [](const WidePixel& a, const WidePixel& b) { return a.pixel < b.pixel; });
        return image;
    };
    struct Case {
        const char* name;
        DecodedPicture image;
        std::uint64_t distinct;
        std::string failure;
    };
    // In the two cases with pixels 1 and 5 widened, reading stops at pixel 1, so both expect one
    // distinct colour and 2 pixels read, whether or not the later samples equal the first.
    const Case cases[] = {
        // High bytes those of another pixel's colour: still no repeat.
        {"one pixel between levels", widened(pictureOf(4, 2, two), 6, two[2], {65535, 0, 65534}), 6,
         "the pixel at column 2, row 1 is outside the 2-level palette (levels round(j x 255 / 1): 0, 255): 16-bit "
         "rgb(65535, 0, 65534); read no further, 7 of 8 pixels read"},
        {"two pixels between levels, the same samples",
         widened(widened(pictureOf(4, 2, two), 1, two[1], {1, 2, 3}), 5, two[5], {1, 2, 3}), 1,
         "the pixel at column 1, row 0 is outside the 2-level palette (levels round(j x 255 / 1): 0, 255): 16-bit "
         "rgb(1, 2, 3); read no further, 2 of 8 pixels read"},
        {"two pixels between levels, other samples, the same high bytes",
         widened(widened(pictureOf(4, 2, two), 1, two[1], {1, 2, 3}), 5, two[1], {1, 2, 4}), 1,
         "the pixel at column 1, row 0 is outside the 2-level palette (levels round(j x 255 / 1): 0, 255): 16-bit "
         "rgb(1, 2, 3); read no further, 2 of 8 pixels read"},
        {"one pixel between levels in 512 x 512", widened(pictureOf(512, 512, full), 1000, full[3], {0, 0, 3085}), 1000,
         "the pixel at column 488, row 1 is outside the 64-level palette (levels round(j x 255 / 63): 0, 4, 8, 12, 16, "
         "20, 24, 28, 32, 36, 40, 45, ...): 16-bit rgb(0, 0, 3085); read no further, 1001 of 262144 pixels read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureVerdict verdict = checkPicture(c.image);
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
    // Colours 1 to 999 land on pixels 5000 to 5998, giving 999 painted pixels with black both
    // before and after them. Starting from index 0 would copy a black that does not count as
    // painted.
    std::vector<PackedColour> started(FullPixels, black);
    std::copy(full.begin() + 1, full.begin() + 1000, started.begin() + 5000);
    struct Case {
        const char* name;
        DecodedPicture image;
        // Counts the pixels that are not black up to the stop, including the one at fault, which
        // the distinct count leaves out. For black, red, black, green, red the second red is the
        // fault: 3 painted, 2 distinct, 5 read.
        std::uint64_t painted;
        std::uint64_t distinct;
        std::string failure; // empty: passes
    };
    // In the last 512 x 512 case full[500] already stands at pixel 5499, so its copy at pixel
    // 200000 is the repeat: 390 x 512 + 320 = 200000, hence column 320, row 390. A picture with
    // nothing painted passes, whereas one with no pixels fails.
    const Case cases[] = {
        {"black between painted pixels", pictureOf(3, 2, {black, red, black, green, blue, black}), 3, 3, ""},
        {"nothing painted", pictureOf(3, 2, std::vector<PackedColour>(6, black)), 0, 0, ""},
        {"a painted colour twice", pictureOf(3, 2, {black, red, black, green, red, white}), 3, 2,
         "the pixel at column 1, row 1 repeats a colour used before: rgb(255, 0, 0); read no further, 5 of 6 pixels "
         "read"},
        {"a painted colour off the palette", pictureOf(3, 2, {black, packColour(0, 1, 0), black, green, red, white}), 1,
         0,
         "the pixel at column 1, row 0 is outside the 2-level palette (levels round(j x 255 / 1): 0, 255; 6 pixels, "
         "fewer than its 8 colours: the palette of a picture of this size, a crop among them): rgb(0, 1, 0); read no "
         "further, 2 of 6 pixels read"},
        {"started 512 x 512", pictureOf(512, 512, started), 999, 999, ""},
        {"started 512 x 512, a colour twice", pictureOf(512, 512, with(started, 200000, full[500])), 1000, 999,
         "the pixel at column 320, row 390 repeats a colour used before: rgb(" + std::to_string(redOf(full[500])) +
             ", " + std::to_string(greenOf(full[500])) + ", " + std::to_string(blueOf(full[500])) +
             "); read no further, 200001 of 262144 pixels read"},
        {"no pixels", DecodedPicture{0, 5, {}, {}}, 0, 0, "the picture has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The option leaves black pixels out of the painted and distinct counts and of the search
        // for repeats, but they still count as pixels read.
        const PictureVerdict verdict = checkPicture(c.image, CheckOptions{true});
        EXPECT_EQ(verdict.passes, c.failure.empty());
        EXPECT_EQ(verdict.paintedPixels, c.painted);
        EXPECT_EQ(verdict.distinctColours, c.distinct);
        EXPECT_EQ(verdict.failure, c.failure);
    }
    // Without the option, the black pixels repeat one another.
    const PictureVerdict whole = checkPicture(cases[0].image);
    // These three are black, red and black, counted up to the repeat; with the option the same
    // picture also gives 3, but for red, green and blue.
    EXPECT_EQ(whole.paintedPixels, 3u);
    EXPECT_EQ(whole.failure,
              "the pixel at column 2, row 0 repeats a colour used before: rgb(0, 0, 0); read no "
              "further, 3 of 6 pixels read");
}

// Files with neither prefix may be read or refused; what is asked of them is that the outcome is
// consistent: a read picture has a buffer of the right size, and a refused one has an error
// message.
TEST(FuzzInputs, CorpusAndRegressionsAreReadSafely) {
    // valid-* files are pictures, bad-* files are broken on purpose, and the
    // regressions are inputs that once made the reader fail.
    const std::filesystem::path fuzz = std::filesystem::path(HUESPIRAL_REFERENCE_DIR) / ".." / ".." / "fuzz";
    // Counted over both folders, so that the test cannot pass by having found no input at all.
    std::size_t seen = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(fuzz / folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "README.md") {
                continue;
            }
            SCOPED_TRACE(std::string(folder) + "/" + name);
            ++seen;
            const Bytes file = readFileBytes(entry.path());
            const DecodedPictureResult result = decodePicture(file);
            if (result.read) {
                // The product is formed in std::size_t, so large dimensions do not wrap in a
                // narrower type. This is an assertion that ends the test, because checking a
                // picture whose buffer disagrees with its dimensions would make no sense.
                ASSERT_EQ(result.image.pixels.size(), std::size_t{result.image.width} * result.image.height * 3);
                const PictureVerdict verdict = checkPicture(result.image);
                EXPECT_EQ(verdict.passes, verdict.failure.empty());
            } else {
                EXPECT_FALSE(result.error.empty());
            }
            if (name.rfind("valid-", 0) == 0) {
                EXPECT_TRUE(result.read) << result.error;
            }
            if (name.rfind("bad-", 0) == 0) {
                EXPECT_FALSE(result.read);
            }
        }
    }
    EXPECT_GT(seen, 0u);
}

TEST(ByteStream, ReadsPipesFilesAndMemoryAlike) {
    TemporaryWorkingFolder folder;
    Bytes hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i) {
        // Each byte equals its own offset, so a read from the wrong place shows in the values.
        hundred[i] = static_cast<std::uint8_t>(i);
    }
    writeFileBytes("hundred.bin", hundred);
    const OpenFile file{::open("hundred.bin", O_RDONLY)};
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const OpenFile pipeEnd{ends[0]};
    // A few writes, so that the reads meet the pieces the writer made.
    for (std::size_t at = 0; at < hundred.size(); at += 30) {
        const std::size_t length = std::min<std::size_t>(30, hundred.size() - at);
        ASSERT_EQ(::write(ends[1], hundred.data() + at, length), static_cast<ssize_t>(length));
    }
    ::close(ends[1]);
    struct Case {
        const char* name;
        ByteStream stream;
        bool seekable;
    };
    // Not const, since reading moves each stream's position.
    Case cases[] = {
        {"memory", memoryStream(hundred), true},
        {"file", descriptorStream(file.fd), true},
        {"pipe", descriptorStream(pipeEnd.fd), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream& stream = c.stream;
        EXPECT_EQ(stream.seekable, c.seekable);
        // Peeking must not consume: the read of 10 below starts again at byte 0 and goes past the
        // 8 bytes already peeked.
        const std::span<const std::uint8_t> start = peekBytes(stream, 8);
        EXPECT_EQ(Bytes(start.begin(), start.end()), Bytes(hundred.begin(), hundred.begin() + 8));
        Bytes got(10);
        ASSERT_EQ(readBytes(stream, got.data(), 10), 10u);
        EXPECT_EQ(got, Bytes(hundred.begin(), hundred.begin() + 10));
        // 10 read and 20 skipped leave the stream at byte 30, whether it can seek or has to read
        // the bytes away.
        EXPECT_TRUE(skipBytes(stream, 20));
        if (c.seekable) {
            EXPECT_EQ(stream.size, 100u);
            Bytes at(5);
            // Reading at an offset leaves the position alone; the sequential read below still
            // continues from byte 30, not from 55.
            ASSERT_TRUE(readAt(stream, 50, at.data(), 5)) << stream.error;
            EXPECT_EQ(at, Bytes(hundred.begin() + 50, hundred.begin() + 55));
        }
        // The rest, shorter than asked for, then nothing.
        Bytes rest(100);
        // 100 - 30 = 70 bytes remain. A short count is how the end shows itself, and it sets no
        // error, as the last expectation confirms.
        EXPECT_EQ(readBytes(stream, rest.data(), rest.size()), 70u);
        EXPECT_TRUE(std::equal(hundred.begin() + 30, hundred.end(), rest.begin()));
        EXPECT_EQ(stream.position, 100u);
        EXPECT_FALSE(skipBytes(stream, 1));
        EXPECT_TRUE(peekBytes(stream, 8).empty());
        EXPECT_EQ(stream.error, "");
    }
}

// Standard input replaced by `fd` for the object's lifetime.
struct StandardInputFrom {
    // The old input is duplicated before dup2 replaces it, or it would be lost. The object takes
    // over `fd` and closes it, as descriptor 0 then keeps the file open. A failed open arrives as
    // -1 and is reported here through dup2; the check is an EXPECT because an ASSERT cannot return
    // from a constructor.
    explicit StandardInputFrom(int fd) : saved(::dup(STDIN_FILENO)) {
        EXPECT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO) << std::strerror(errno);
        ::close(fd);
    }
    // Puts the earlier input back, which also closes the replacement, then drops the duplicate.
    ~StandardInputFrom() {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    int saved;
};

TEST(WholePicture, ReadsAFileAStreamOrStandardInputAndRefusesADirectory) {
    TemporaryWorkingFolder folder;
    writeFileBytes("hand-made.bmp", HandMade3x2);
    std::filesystem::create_directory("folder");
    const DecodedPictureResult read = readWholePicture("hand-made.bmp");
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_EQ(read.image.pixels, HandMade3x2Pixels);
    {
        // The braces end the replacement before the checks that follow.
        const StandardInputFrom input(::open("hand-made.bmp", O_RDONLY));
        EXPECT_EQ(readWholePicture(StandardInputName).image.pixels, HandMade3x2Pixels);
    }
    EXPECT_EQ(readWholePicture("folder").error, "is a directory, not a picture");
    EXPECT_EQ(readWholePicture("/dev/null").error, std::string("empty file: ") + ReadableFormats);
    // This device never ends, so the refusal has to come from the first bytes rather than after
    // reading the whole input.
    EXPECT_EQ(readWholePicture("/dev/zero").error, std::string("neither a BMP nor a PNG file: ") + ReadableFormats);
    EXPECT_EQ(readWholePicture("missing.bmp").error, "cannot open: No such file or directory");
    {
        // Opening a directory for reading succeeds, so the refusal has to come from looking at the
        // descriptor or reading it, with the same message as for a directory given by name.
        const StandardInputFrom input(::open(".", O_RDONLY | O_DIRECTORY));
        EXPECT_EQ(readWholePicture(StandardInputName).error, "is a directory, not a picture");
    }
}

} // namespace
} // namespace huespiral
