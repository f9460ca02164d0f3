#include "run/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "image/publish.h"

namespace huespiral {
namespace {

const char* programName = "huespiral";

// A closed standard stream would hand its number to the next file opened,
// and console lines would land inside a picture.
ClosedStreams keepStandardStreamsOpen() {
    bool closed[3] = {false, false, false};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            closed[fd] = true;
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
    return {closed[0], closed[1], closed[2]};
}

// Called by operator new when memory runs out. Throwing std::bad_alloc from
// here on would need memory too, and where the runtime's reserve for
// exceptions was refused at start-up that ends in an abort; so the run ends
// here, with its own line, and no temporary picture file left.
[[noreturn]] void endOutOfMemory() {
    // Console lines still buffered go out first; flushing needs no memory.
    std::fflush(stdout);
    static constexpr char tail[] = ": out of memory\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, programName, std::strlen(programName));
    ignored = ::write(2, tail, sizeof tail - 1);
    removeTemporaryFileInProgress();
    ::_exit(EXIT_FAILURE);
}

} // namespace

ClosedStreams startProgram(const char* program) {
    programName = program;
    std::set_new_handler(endOutOfMemory);
    const ClosedStreams closed = keepStandardStreamsOpen();
    // Console and file errors come back as results instead of signals, so a
    // closed pipe or a file-size limit cannot end the run and lose pictures.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Every other signal that ends the run removes a picture file in
    // progress on its way.
    removeTemporaryFileOnSignals();
    return closed;
}

} // namespace huespiral
