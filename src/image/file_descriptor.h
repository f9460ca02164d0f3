// File descriptors for the readers and writers of pictures: one closed on
// every way out, and the text of a failed system call.
#pragma once

#include <string>

namespace huespiral {

// An open file, closed on the way out of any path that did not close it
// itself (an exception among them).
struct OpenFile {
    int fd = -1;
    ~OpenFile();
    OpenFile() = default;
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    // 0, or the error close reported: a file system may report a failed
    // write only here.
    int close();
};

// "action: reason" for errno value `code`, e.g. "cannot open: No such file or directory".
std::string systemError(const char* action, int code);

} // namespace huespiral
