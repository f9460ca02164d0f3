#include "image/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace huespiral {
namespace {

constexpr std::size_t BlockTarget = 64 * 1024; // bytes handed to the sink at once

void putU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::array<std::uint8_t, BmpHeaderSize> bmpHeader(std::uint32_t width, std::uint32_t height) {
    // Size fields keep the low 32 bits of their values.
    const auto imageSize = static_cast<std::uint32_t>(std::uint64_t{height} * bmpRowSize(width));
    std::array<std::uint8_t, BmpHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    putU32(&header[2], BmpHeaderSize + imageSize);
    putU32(&header[10], BmpHeaderSize);
    putU32(&header[14], 40);
    putU32(&header[18], width);
    putU32(&header[22], height); // positive: rows run bottom-up
    putU16(&header[26], 1);
    putU16(&header[28], 24);
    putU32(&header[34], imageSize);
    return header;
}

// The bytes of word `word` (0, 1 or 2) of eight pixels that are byte
// `place` (0, 1 or 2) of their pixel.
constexpr std::uint64_t bytesAt(std::uint32_t word, std::uint32_t place) {
    std::uint64_t mask = 0;
    for (std::uint32_t byte = 0; byte < 8; ++byte) {
        if ((8 * word + byte) % 3 == place) {
            mask |= std::uint64_t{0xff} << (8 * byte);
        }
    }
    return mask;
}

inline std::uint64_t loadWord(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline void storeWord(std::uint8_t* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// Copies `pixels` pixels of red, green, blue as blue, green, red. Eight
// pixels are three 64-bit words, whose bytes move two places down (the first
// byte of a pixel takes its third), stay (the second) or move two places up
// (the third takes the first): a few shifts and masks a word instead of
// three loads and stores a pixel.
void swapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    std::size_t done = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; done + 8 <= pixels; done += 8, in += 24, out += 24) {
            const std::uint64_t a = loadWord(in);
            const std::uint64_t b = loadWord(in + 8);
            const std::uint64_t c = loadWord(in + 16);
            storeWord(out, ((a >> 16 | b << 48) & bytesAt(0, 0)) | (a & bytesAt(0, 1)) | ((a << 16) & bytesAt(0, 2)));
            storeWord(out + 8, ((b >> 16 | c << 48) & bytesAt(1, 0)) | (b & bytesAt(1, 1)) |
                                   ((b << 16 | a >> 48) & bytesAt(1, 2)));
            storeWord(out + 16,
                      ((c >> 16) & bytesAt(2, 0)) | (c & bytesAt(2, 1)) | ((c << 16 | b >> 48) & bytesAt(2, 2)));
        }
    }
    for (; done < pixels; ++done, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

} // namespace

std::uint32_t bmpRowSize(std::uint32_t width) { return 3 * width + width % 4; }

std::uint64_t bmpFileSize(std::uint32_t width, std::uint32_t height) {
    return BmpHeaderSize + std::uint64_t{height} * bmpRowSize(width);
}

bool produceBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                const std::function<bool(std::span<const std::uint8_t>)>& sink) {
    const auto header = bmpHeader(width, height);
    if (!sink(header)) {
        return false;
    }
    const std::size_t inputRow = std::size_t{width} * 3;
    const std::size_t outputRow = bmpRowSize(width);
    if (outputRow == 0 || height == 0) {
        return true;
    }
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, BlockTarget / outputRow);
    std::vector<std::uint8_t> block(std::min<std::size_t>(rowsPerBlock, height) * outputRow, 0);
    for (std::size_t row = 0; row < height;) {
        const std::size_t rows = std::min<std::size_t>(rowsPerBlock, height - row);
        for (std::size_t r = 0; r < rows; ++r, ++row) {
            const std::uint8_t* in = pixels.data() + row * inputRow;
            std::uint8_t* out = block.data() + r * outputRow;
            // Stored pixels are blue, green, red; the padding bytes stay zero.
            swapRedAndBlue(in, out, width);
        }
        if (!sink(std::span<const std::uint8_t>(block.data(), rows * outputRow))) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> encodeBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(bmpFileSize(width, height)));
    produceBmp(pixels, width, height, [&](std::span<const std::uint8_t> block) {
        // Appended through resize and copy: gcc 12 misreads insert() here as
        // an overflow (-Wstringop-overflow).
        const std::size_t end = file.size();
        file.resize(end + block.size());
        std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    });
    return file;
}

} // namespace huespiral
