#include "image/bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace huespiral {
namespace {

// The named temporary file in progress, for the signal and new-handlers.
// Both change only while signals are held back, so a handler finds either
// no name or the whole name of a file this process created and still owns.
// (Globals because a signal handler can reach nothing else.)
char temporaryInProgress[PATH_MAX];
volatile std::sig_atomic_t temporaryRecorded = 0;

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

std::string systemError(const char* action, int code) { return std::string(action) + ": " + std::strerror(code); }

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

void notify(const BmpWriteOptions& options, BmpWriteStage stage) {
    if (options.observe) {
        options.observe(stage);
    }
}

// Holds back every signal that can be held for its lifetime; one that
// arrives meanwhile is delivered when it ends.
struct SignalsHeld {
    sigset_t previous{};
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

void endAfterRemovingTemporary(int signal) {
    removeTemporaryFileInProgress();
    // The signal stays blocked until this handler returns; then, back at its
    // default, it ends the process the conventional way (128 + its number).
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

// The picture into fd; false with failure set when a write failed.
bool writePicture(int fd, std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                  const BmpWriteOptions& options, int& failure) {
    notify(options, BmpWriteStage::Opened);
    return produceBmp(pixels, width, height, [&](std::span<const std::uint8_t> block) {
        if (!writeAll(fd, block, failure)) {
            return false;
        }
        notify(options, BmpWriteStage::BlockWritten);
        return true;
    });
}

#ifdef O_TMPFILE
// The folder a path's file lives in.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the open file without a name the name `name`: through /proc, or,
// without /proc, through the descriptor itself, which the system allows only
// to privileged processes.
bool linkUnnamed(int fd, const std::string& name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

struct UnnamedWrite {
    bool fallBack = false; // no file without a name, or no way to name it
    BmpWriteResult result;
};

// The picture written into a file without a name in the target's folder,
// which then takes a temporary name and is renamed over the target with
// catchable signals held back: neither a signal, nor SIGKILL, nor a power
// cut can leave a temporary name behind.
UnnamedWrite writeUnnamed(std::span<const std::uint8_t> pixels, const std::string& path, std::uint32_t width,
                          std::uint32_t height, const BmpWriteOptions& options) {
    // Any refusal (not offered by the file system or the kernel, or the
    // folder missing or read-only) falls back; the named file then meets the
    // same condition and reports it in the usual words.
    const int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return {true, {}};
    }
    int failure = 0;
    bool complete = false;
    try {
        complete = writePicture(fd, pixels, width, height, options, failure);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (!complete) {
        ::close(fd);
        return {false, {false, systemError("cannot write", failure)}};
    }
    notify(options, BmpWriteStage::Written);
    for (unsigned attempt = 1;; ++attempt) {
        const std::string temporary = temporaryName(path, options);
        const SignalsHeld held;
        if (!linkUnnamed(fd, temporary)) {
            if (errno == EEXIST && attempt < NameAttempts) {
                continue;
            }
            ::close(fd);
            return {true, {}};
        }
        notify(options, BmpWriteStage::Naming);
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            ::close(fd);
            return {false, {false, systemError("cannot replace", code)}};
        }
        break;
    }
    // Local file systems report nothing at close; should one report an error
    // here, the picture already has its name and the caller learns of it.
    if (::close(fd) != 0) {
        return {false, {false, systemError("cannot write", errno)}};
    }
    return {false, {true, {}}};
}
#endif

// Removes the named temporary file and forgets it.
void discardTemporary(const std::string& temporary) {
    const SignalsHeld held;
    ::unlink(temporary.c_str());
    temporaryRecorded = 0;
}

// The picture written into a named temporary file beside the target, renamed
// over it once complete. SIGINT, SIGTERM and SIGHUP remove the file on the
// way out (removeTemporaryFileOnSignals), as does the new-handler.
BmpWriteResult writeNamed(std::span<const std::uint8_t> pixels, const std::string& path, std::uint32_t width,
                          std::uint32_t height, const BmpWriteOptions& options) {
    // The temporary name lives in the target's own folder, so the rename
    // stays on one file system and is atomic.
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 1; fd < 0; ++attempt) {
        temporary = temporaryName(path, options);
        if (temporary.size() >= sizeof temporaryInProgress) {
            return {false, systemError("cannot create", ENAMETOOLONG)};
        }
        int code = 0;
        {
            // Created and recorded as one step: a signal between the two
            // would leave the file unknown to the handler.
            const SignalsHeld held;
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            code = errno;
            if (fd >= 0) {
                std::memcpy(temporaryInProgress, temporary.c_str(), temporary.size() + 1);
                temporaryRecorded = 1;
            }
        }
        if (fd < 0 && (code != EEXIST || attempt == NameAttempts)) {
            return {false, systemError("cannot create", code)};
        }
    }
    int failure = 0;
    bool complete = false;
    try {
        complete = writePicture(fd, pixels, width, height, options, failure);
    } catch (...) {
        // Out of memory for the row buffer: no partial file stays behind.
        ::close(fd);
        discardTemporary(temporary);
        throw;
    }
    if (::close(fd) != 0 && complete) {
        failure = errno;
    }
    if (!complete || failure != 0) {
        discardTemporary(temporary);
        return {false, systemError("cannot write", failure)};
    }
    notify(options, BmpWriteStage::Written);
    const SignalsHeld held;
    notify(options, BmpWriteStage::Naming);
    const bool renamed = std::rename(temporary.c_str(), path.c_str()) == 0;
    const int code = errno;
    if (!renamed) {
        ::unlink(temporary.c_str());
    }
    temporaryRecorded = 0;
    if (!renamed) {
        return {false, systemError("cannot replace", code)};
    }
    return {true, {}};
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
#ifdef O_TMPFILE
    if (options.unnamedFile) {
        const UnnamedWrite attempt = writeUnnamed(pixels, path, width, height, options);
        if (!attempt.fallBack) {
            return attempt.result;
        }
    }
#endif
    return writeNamed(pixels, path, width, height, options);
}

void removeTemporaryFileOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = endAfterRemovingTemporary;
        // Another of these signals waits until the file is gone.
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void removeTemporaryFileInProgress() noexcept {
    if (temporaryRecorded != 0) {
        ::unlink(temporaryInProgress);
        temporaryRecorded = 0;
    }
}

} // namespace huespiral
