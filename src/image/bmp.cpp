#include "image/bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace huespiral {
namespace {

constexpr std::uint32_t HeaderSize = 54;
constexpr std::size_t BlockTarget = 64 * 1024; // bytes handed to the sink at once
// Names tried before giving up; only a file system that refuses every name
// as existing gets this far, and the run must not hang on it.
constexpr unsigned NameAttempts = 100'000;

void putU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::array<std::uint8_t, HeaderSize> bmpHeader(std::uint32_t width, std::uint32_t height) {
    // Size fields keep the low 32 bits of their values.
    const auto imageSize = static_cast<std::uint32_t>(std::uint64_t{height} * bmpRowSize(width));
    std::array<std::uint8_t, HeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    putU32(&header[2], HeaderSize + imageSize);
    putU32(&header[10], HeaderSize);
    putU32(&header[14], 40);
    putU32(&header[18], width);
    putU32(&header[22], height); // positive: rows run bottom-up
    putU16(&header[26], 1);
    putU16(&header[28], 24);
    putU32(&header[34], imageSize);
    return header;
}

std::string systemError(const char* action, int code) {
    return std::string(action) + ": " + std::strerror(code);
}

bool writeAll(int fd, std::span<const std::uint8_t> block, int& failure) {
    while (!block.empty()) {
        const ssize_t done = ::write(fd, block.data(), block.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            return false;
        }
        block = block.subspan(static_cast<std::size_t>(done));
    }
    return true;
}

// 64 random bits for a temporary name. Without the system's random source
// the clock and a count still differ between attempts and between runs.
std::uint64_t systemNameSuffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    static std::uint64_t count = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ++count;
    return (static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec)) ^
           (count * 0x9E37'79B9'7F4A'7C15u);
}

// PATH.partial-PID-SUFFIX, the suffix in sixteen hex digits. The random part
// keeps names apart from what earlier runs with the same process id (PID 1
// in a container, say) left behind when they were killed.
std::string temporaryName(const std::string& path, const BmpWriteOptions& options) {
    const std::uint64_t suffix = options.nameSuffix ? options.nameSuffix() : systemNameSuffix();
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(suffix));
    return path + ".partial-" + std::to_string(::getpid()) + "-" + digits;
}

} // namespace

std::uint32_t bmpRowSize(std::uint32_t width) { return 3 * width + width % 4; }

bool produceBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                const std::function<bool(std::span<const std::uint8_t>)>& sink) {
    const auto header = bmpHeader(width, height);
    if (!sink(header)) {
        return false;
    }
    const std::size_t inputRow = std::size_t{width} * 3;
    const std::size_t outputRow = std::size_t{width} * 3 + width % 4;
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
            for (std::size_t i = 0; i < inputRow; i += 3) {
                out[i] = in[i + 2];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i];
            }
        }
        if (!sink(std::span<const std::uint8_t>(block.data(), rows * outputRow))) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> encodeBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> file;
    file.reserve(HeaderSize + std::size_t{height} * (std::size_t{width} * 3 + width % 4));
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

BmpWriteResult writeBmp(std::span<const std::uint8_t> pixels, const std::string& path, std::uint32_t width,
                        std::uint32_t height, const BmpWriteOptions& options) {
    // The temporary name lives in the target's own folder, so the rename
    // stays on one file system and is atomic.
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 1; fd < 0; ++attempt) {
        temporary = temporaryName(path, options);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == NameAttempts)) {
            return {false, systemError("cannot create", errno)};
        }
    }
    int failure = 0;
    bool complete = false;
    try {
        complete = produceBmp(pixels, width, height, [&](std::span<const std::uint8_t> block) {
            return writeAll(fd, block, failure);
        });
    } catch (...) {
        // Out of memory for the row buffer: no partial file stays behind.
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0 && complete) {
        failure = errno;
    }
    if (!complete || failure != 0) {
        ::unlink(temporary.c_str());
        return {false, systemError("cannot write", failure)};
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return {false, systemError("cannot replace", code)};
    }
    return {true, {}};
}

} // namespace huespiral
