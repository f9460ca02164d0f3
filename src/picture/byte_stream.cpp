/*
 * Serves bytes in order from memory or from a descriptor, the sign of fd choosing the source at
 * each call. Descriptor bytes pass through the window buffer[begin, end): peekBytes fills it
 * without advancing position, and readBytes drains it before asking the kernel for more, so the
 * descriptor's own offset can run ahead of position. skipBytes is built on readBytes, while readAt
 * leaves both window and position alone. A failed read leaves its message in error, and from then
 * on readBytes gives nothing more.
 */
#include "picture/byte_stream.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "image/file_descriptor.h"

namespace huespiral {
namespace {

// Large enough that a pipe's reads are few, small beside any picture's rows.
constexpr std::size_t BufferSize = std::size_t{1} << 16; // bytes

// One read(2) into out, retried when interrupted: the bytes read, 0 at the
// end, -1 on failure with the error recorded.
ssize_t readOnce(ByteStream& stream, std::uint8_t* out, std::size_t count) {
    for (;;) {
        const ssize_t done = ::read(stream.fd, out, count);
        if (done >= 0) {
            return done;
        }
        // An interrupted read has transferred nothing, so repeating it loses no bytes.
        if (errno != EINTR) {
            stream.error = systemError("cannot read", errno);
            return -1;
        }
    }
}

} // namespace

ByteStream memoryStream(std::span<const std::uint8_t> memory) {
    ByteStream stream;
    stream.memory = memory;
    stream.seekable = true;
    stream.size = memory.size();
    return stream;
}

ByteStream descriptorStream(int fd) {
    ByteStream stream;
    stream.fd = fd;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && status.st_size >= at) {
            stream.seekable = true;
            // Counted from the current offset: a 1000-byte file whose descriptor stands at 200
            // gets size 800 and start 200, and readAt's offset 0 is the file's byte 200.
            stream.size = static_cast<std::uint64_t>(status.st_size - at);
            stream.start = static_cast<std::uint64_t>(at);
        }
    }
    return stream;
}

std::size_t readBytes(ByteStream& stream, std::uint8_t* out, std::size_t count) {
    if (stream.fd < 0) {
        const std::uint64_t left =
            stream.memory.size() - std::min<std::uint64_t>(stream.position, stream.memory.size());
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
        if (taken > 0) { // an empty span may have no data pointer at all
            std::memcpy(out, stream.memory.data() + stream.position, taken);
        }
        stream.position += taken;
        return taken;
    }
    std::size_t filled = 0;
    // Each turn either drains the window or makes one read. With 10 bytes buffered and 100000
    // wanted, 10 are copied and 99990 asked for directly; if 65536 arrive, the remaining 34454 go
    // through the buffer.
    while (filled < count && stream.error.empty()) {
        if (stream.begin < stream.end) {
            const std::size_t taken = std::min(count - filled, stream.end - stream.begin);
            std::memcpy(out + filled, stream.buffer.data() + stream.begin, taken);
            stream.begin += taken;
            filled += taken;
            continue;
        }
        // Large requests skip the buffer; small ones fill it.
        const bool direct = count - filled >= BufferSize;
        if (!direct && stream.buffer.empty()) {
            stream.buffer.resize(BufferSize);
        }
        const ssize_t done = direct ? readOnce(stream, out + filled, count - filled)
                                    : readOnce(stream, stream.buffer.data(), BufferSize);
        // End and failure both give a short count; only error tells them apart.
        if (done <= 0) {
            break;
        }
        if (direct) {
            filled += static_cast<std::size_t>(done);
        } else {
            stream.begin = 0;
            stream.end = static_cast<std::size_t>(done);
        }
    }
    stream.position += filled;
    return filled;
}

std::span<const std::uint8_t> peekBytes(ByteStream& stream, std::size_t count) {
    assert(count <= 4096);
    if (stream.fd < 0) {
        const std::uint64_t at = std::min<std::uint64_t>(stream.position, stream.memory.size());
        return stream.memory.subspan(static_cast<std::size_t>(at),
                                     static_cast<std::size_t>(
                                         std::min<std::uint64_t>(count, stream.memory.size() - at)));
    }
    if (stream.buffer.empty()) {
        stream.buffer.resize(BufferSize);
    }
    // Moving the unread bytes to the front leaves room behind them: fewer than 4096 of 65536 are
    // held, so the read below never asks for zero bytes, which would look like the end. The two
    // ranges may overlap, hence memmove.
    if (stream.end - stream.begin < count && stream.begin > 0) {
        std::memmove(stream.buffer.data(), stream.buffer.data() + stream.begin, stream.end - stream.begin);
        stream.end -= stream.begin;
        stream.begin = 0;
    }
    while (stream.end - stream.begin < count && stream.error.empty()) {
        const ssize_t done = readOnce(stream, stream.buffer.data() + stream.end, BufferSize - stream.end);
        if (done <= 0) {
            break;
        }
        stream.end += static_cast<std::size_t>(done);
    }
    // Points into the buffer, so a later peekBytes or readBytes may overwrite what it shows.
    return {stream.buffer.data() + stream.begin, std::min(count, stream.end - stream.begin)};
}

bool skipBytes(ByteStream& stream, std::uint64_t count) {
    std::uint8_t scratch[4096];
    while (count > 0) {
        // Reading instead of seeking works for pipes too and keeps position right: 10000 bytes go
        // as 4096, 4096 and 1808.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
        const std::size_t got = readBytes(stream, scratch, want);
        count -= got;
        if (got < want) {
            return false;
        }
    }
    return true;
}

bool readAt(ByteStream& stream, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    assert(stream.seekable && offset + count <= stream.size);
    if (stream.fd < 0) {
        if (count > 0) {
            std::memcpy(out, stream.memory.data() + offset, count);
        }
        return true;
    }
    const std::uint64_t base = stream.start;
    std::size_t filled = 0;
    while (filled < count) {
        // pread takes its own offset and does not move the descriptor's, so reading in order
        // resumes where it was.
        const ssize_t done =
            ::pread(stream.fd, out + filled, count - filled, static_cast<off_t>(base + offset + filled));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            stream.error = systemError("cannot read", errno);
            return false;
        }
        if (done == 0) {
            stream.error = "cannot read: the file shrank while it was read";
            return false;
        }
        filled += static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace huespiral
