// Bytes read in order from a file descriptor (a file or a pipe) or from
// memory, through a buffer of fixed size, so that a reader's memory follows
// what it keeps, never the length of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace huespiral {

struct ByteStream {
    int fd = -1;                          // read from when >= 0, never closed here
    std::span<const std::uint8_t> memory; // read from when fd < 0
    bool seekable = false;                // memory or a regular file: readAt works and size is known
    std::uint64_t size = 0;               // bytes in all, when seekable (a file's size when opened)
    std::uint64_t start = 0;              // the file offset the stream starts at, when seekable
    std::uint64_t position = 0;           // bytes consumed by readBytes and skipBytes
    std::vector<std::uint8_t> buffer;     // read ahead from fd
    std::size_t begin = 0;                // buffer[begin, end) not consumed yet
    std::size_t end = 0;
    std::string error; // why a read failed; empty while none has
};

// The bytes of `memory`, which must outlive the stream.
ByteStream memoryStream(std::span<const std::uint8_t> memory);

// What `fd` holds from its current offset on; seekable when it is a regular
// file, whose size is then taken from fstat.
ByteStream descriptorStream(int fd);

// Reads up to `count` bytes into `out`; fewer only at the end of the stream
// or when a read fails (error set).
std::size_t readBytes(ByteStream& stream, std::uint8_t* out, std::size_t count);

// Up to `count` (<= 4096) next bytes without consuming them; fewer only at
// the end of the stream or when a read fails (error set).
std::span<const std::uint8_t> peekBytes(ByteStream& stream, std::size_t count);

// Consumes `count` bytes without keeping them; false when the stream ends or
// fails first (error set on failure).
bool skipBytes(ByteStream& stream, std::uint64_t count);

// The `count` bytes at `offset` from the stream's start, whatever has been
// consumed; stream.seekable and offset + count <= stream.size. False when a
// read fails or the file has shrunk (error set).
bool readAt(ByteStream& stream, std::uint64_t offset, std::uint8_t* out, std::size_t count);

} // namespace huespiral
