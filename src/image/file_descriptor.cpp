/*
 * Closes descriptors, with -1 marking one already closed, and words system errors.
 */
#include "image/file_descriptor.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace huespiral {

OpenFile::~OpenFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int OpenFile::close() {
    const int result = ::close(fd);
    // Cleared even when closing fails, so the destructor cannot close the number again.
    fd = -1;
    return result == 0 ? 0 : errno;
}

std::string systemError(const char* action, int code) { return std::string(action) + ": " + std::strerror(code); }

} // namespace huespiral
