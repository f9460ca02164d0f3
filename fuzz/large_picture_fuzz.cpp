// libFuzzer target for pictures of 262,144 pixels and more, whose repeats are
// searched with a bitmap of seen colours: too large for the fuzzer to write
// as a whole. The input chooses the size and the file's form and edits a
// picture of distinct palette colours built here:
//   byte 0: size; byte 1: form flags (see below); then 6 bytes per edit: a
//   pixel index (24 bits, little-endian, taken modulo the pixel count) and
//   the red, green and blue it gets.
// The verdict is compared with a count of distinct colours made another way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "colour/palette.h"
#include "picture/bmp_reader.h"
#include "picture/picture_check.h"

namespace {

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// Around the bitmap's threshold of 262,144 pixels: one below, at it, above.
constexpr Size Sizes[] = {{513, 511}, {512, 512}, {4096, 64}, {1, 262144}, {700, 400}, {1024, 257}};

constexpr std::uint8_t ThirtyTwoBits = 1;
constexpr std::uint8_t TopDown = 2;
constexpr std::uint8_t BitFieldsHeader = 4; // a 124-byte header with masks
constexpr std::uint8_t Unfinished = 8;
constexpr std::uint8_t StartBlack = 16; // a snapshot before painting

void putU32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace huespiral;
    if (size < 2) {
        return 0;
    }
    const Size picture = Sizes[data[0] % std::size(Sizes)];
    const std::uint8_t flags = data[1];
    const std::uint32_t count = picture.width * picture.height;

    // Distinct colours of the palette for this size, in channel order.
    const std::vector<std::uint32_t> levels = channelLevels(computeChannelSize(count));
    std::vector<std::uint8_t> pixels(std::size_t{count} * 3, 0);
    if ((flags & StartBlack) == 0) {
        const std::size_t n = levels.size();
        for (std::size_t pixel = 0; pixel < count; ++pixel) {
            pixels[pixel * 3] = static_cast<std::uint8_t>(levels[pixel / (n * n)]);
            pixels[pixel * 3 + 1] = static_cast<std::uint8_t>(levels[pixel / n % n]);
            pixels[pixel * 3 + 2] = static_cast<std::uint8_t>(levels[pixel % n]);
        }
    }
    std::size_t edits = 0;
    for (std::size_t at = 2; at + 6 <= size; at += 6, ++edits) {
        const std::uint32_t pixel =
            (data[at] | (std::uint32_t{data[at + 1]} << 8) | (std::uint32_t{data[at + 2]} << 16)) % count;
        std::copy_n(data + at + 3, 3, pixels.begin() + std::ptrdiff_t{pixel} * 3);
    }

    // The file, in the form the flags ask for.
    const bool wide = (flags & ThirtyTwoBits) != 0;
    const bool fields = (flags & BitFieldsHeader) != 0;
    const std::size_t pixelBytes = wide ? 4 : 3;
    const std::size_t rowSize = (pixelBytes * picture.width + 3) / 4 * 4;
    const std::size_t infoSize = fields ? 124 : 40;
    const std::size_t offset = 14 + infoSize;
    std::vector<std::uint8_t> file(offset + rowSize * picture.height, 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 10, static_cast<std::uint32_t>(offset));
    putU32(file, 14, static_cast<std::uint32_t>(infoSize));
    putU32(file, 18, picture.width);
    const bool topDown = (flags & TopDown) != 0;
    putU32(file, 22, topDown ? 0u - picture.height : picture.height);
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(pixelBytes * 8);
    // Bit fields store red, green, blue in that order; no compression
    // stores blue, green, red.
    const std::size_t at[3] = {fields ? 0u : 2u, 1, fields ? 2u : 0u};
    if (fields) {
        file[30] = 3;
        putU32(file, 54, 0xFF);
        putU32(file, 58, 0xFF00);
        putU32(file, 62, 0xFF0000);
    }
    for (std::size_t stored = 0; stored < picture.height; ++stored) {
        // The reader holds rows top first.
        const std::size_t row = topDown ? stored : picture.height - 1 - stored;
        for (std::size_t column = 0; column < picture.width; ++column) {
            std::uint8_t* out = file.data() + offset + stored * rowSize + column * pixelBytes;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                out[at[channel]] = pixels[(row * picture.width + column) * 3 + channel];
            }
        }
    }

    const DecodedPictureResult result = decodePicture(file);
    if (!result.read || result.image.pixels != pixels) {
        std::abort();
    }
    const bool unfinished = (flags & Unfinished) != 0;
    const PictureVerdict verdict = checkPicture(result.image, CheckOptions{unfinished});

    // The same counts found another way, up to the first pixel in reading
    // order that repeats a colour or lies outside the palette, where the
    // check stops: each colour stamped with the number of this run when
    // first seen (cheaper under instrumentation than a sort, and never
    // cleared).
    static std::vector<std::uint32_t> stamps(std::size_t{1} << 24, 0);
    static std::uint32_t run = 0;
    ++run;
    bool isLevel[256] = {};
    for (const std::uint32_t level : levels) {
        isLevel[level] = true;
    }
    std::uint64_t painted = 0;
    std::uint64_t distinct = 0;
    bool faulted = false;
    for (std::size_t pixel = 0; pixel < count && !faulted; ++pixel) {
        const std::uint8_t* rgb = pixels.data() + pixel * 3;
        const std::uint32_t colour = rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
        if (!isLevel[rgb[0]] || !isLevel[rgb[1]] || !isLevel[rgb[2]]) {
            faulted = true;
            painted += unfinished && colour == 0 ? 0 : 1;
            continue;
        }
        if (unfinished && colour == 0) {
            continue;
        }
        ++painted;
        if (stamps[colour] == run) {
            faulted = true;
            continue;
        }
        stamps[colour] = run;
        ++distinct;
    }
    if (verdict.distinctColours != distinct || verdict.paintedPixels != painted ||
        verdict.passes != verdict.failure.empty() || verdict.passes == faulted) {
        std::abort();
    }
    // Untouched, the picture is all different palette colours, or all black.
    if (edits == 0 && !verdict.passes && (unfinished || (flags & StartBlack) == 0)) {
        std::abort();
    }
    if (verdict.passes && distinct != painted) {
        std::abort();
    }
    return 0;
}
