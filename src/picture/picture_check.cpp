#include "picture/picture_check.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/file_descriptor.h"
#include "picture/png_reader.h"

namespace huespiral {
namespace {

// Opens what the checker reads at `path`: a regular file, or anything else
// that reads as a stream of bytes (a FIFO, a process substitution,
// /dev/stdin, a character device), which is then read once, in order, as
// standard input is. A directory holds no bytes of its own to read.
struct Opened {
    OpenFile file;
    int fd = -1;
    std::string error;
};

constexpr const char* DirectoryRefusal = "is a directory, not a picture";

void openPicture(const std::string& path, Opened& opened) {
    if (path == StandardInputName) {
        struct stat status {};
        if (::fstat(STDIN_FILENO, &status) != 0) {
            opened.error = systemError("cannot read", errno);
        } else if (S_ISDIR(status.st_mode)) {
            opened.error = DirectoryRefusal;
        } else {
            opened.fd = STDIN_FILENO;
        }
        return;
    }
    // A FIFO's open waits for its writer, as any reader of one does.
    opened.file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened.file.fd < 0) {
        opened.error = systemError("cannot open", errno);
        return;
    }
    struct stat status {};
    if (::fstat(opened.file.fd, &status) != 0) {
        opened.error = systemError("cannot read", errno);
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        opened.error = DirectoryRefusal;
        return;
    }
    opened.fd = opened.file.fd;
}

} // namespace

const char* const ReadableFormats = "BMP (24- or 32-bit, uncompressed or bit fields) and PNG (8- or 16-bit) are read";

PictureReadResult readPicture(ByteStream& stream, const PictureSink& sink) {
    // The longest signature told apart below is 8 bytes.
    const std::span<const std::uint8_t> start = peekBytes(stream, 8);
    if (!stream.error.empty()) {
        return unreadable(stream.error);
    }
    auto startsWith = [&](std::string_view signature) {
        return start.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), start.begin(),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    if (start.empty()) {
        return unreadable(std::string("empty file: ") + ReadableFormats);
    }
    if (startsWith("\x89PNG")) {
        return readPng(stream, sink);
    }
    // "B" alone may be a BMP cut after one byte; nothing else that short
    // claims a form.
    if (startsWith("BM") || (start.size() == 1 && start[0] == 'B')) {
        return readBmp(stream, sink);
    }
    // Pictures users may bring by mistake, named so the message says what
    // the file is.
    struct Known {
        std::string_view signature;
        const char* name;
    };
    // string_view literals: several signatures hold zero bytes.
    using namespace std::string_view_literals;
    static constexpr Known known[] = {
        {"GIF87a"sv, "a GIF picture"},
        {"GIF89a"sv, "a GIF picture"},
        {"\xFF\xD8\xFF"sv, "a JPEG picture"},
        {"II*\0"sv, "a TIFF picture"},
        {"MM\0*"sv, "a TIFF picture"},
        {"RIFF"sv, "a RIFF file (WebP or another)"},
        {"qoif"sv, "a QOI picture"},
        {"\0\0\0\x0CjP  "sv, "a JPEG 2000 picture"},
        {"P6"sv, "a PPM picture"},
        {"P3"sv, "a PPM picture"},
    };
    for (const Known& k : known) {
        if (startsWith(k.signature)) {
            return unreadable(std::string(k.name) + ": " + ReadableFormats);
        }
    }
    return unreadable(std::string("neither a BMP nor a PNG file: ") + ReadableFormats);
}

DecodedPictureResult decodePicture(std::span<const std::uint8_t> file) {
    ByteStream stream = memoryStream(file);
    return holdWholePicture(stream, readPicture);
}

DecodedPictureResult readWholePicture(const std::string& path) {
    Opened opened;
    openPicture(path, opened);
    if (opened.fd < 0) {
        return {false, {}, opened.error};
    }
    ByteStream stream = descriptorStream(opened.fd);
    return holdWholePicture(stream, readPicture);
}

StreamVerdict checkStream(ByteStream& stream, const CheckOptions& options) {
    return judgeStream(stream, readPicture, options);
}

std::string pictureName(const std::string& path) { return path == StandardInputName ? "(standard input)" : path; }

StreamVerdict checkFile(const std::string& path, const CheckOptions& options, bool& standardInputRead) {
    StreamVerdict checked;
    try {
        Opened opened;
        openPicture(path, opened);
        if (opened.fd < 0) {
            checked.read = unreadable(opened.error);
        } else if (path == StandardInputName && standardInputRead) {
            // Standard input is read once: a picture ends where its rows or
            // chunks do, and a later "-" finds the input at its end.
            ByteStream atItsEnd = memoryStream({});
            checked = checkStream(atItsEnd, options);
        } else {
            standardInputRead = standardInputRead || path == StandardInputName;
            ByteStream stream = descriptorStream(opened.fd);
            checked = checkStream(stream, options);
        }
    } catch (const std::bad_alloc&) {
        // Whatever the check held is freed on the way here.
        checked.read = unreadable("out of memory");
    }
    return checked;
}

} // namespace huespiral
