// huespiral-check: tells whether BMP and PNG pictures use every colour of the
// generator's palette for their size at most once, each pixel a different one.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "check/check_files.h"
#include "check/check_options.h"
#include "options/command_line.h"

#ifndef HUESPIRAL_VERSION
#define HUESPIRAL_VERSION "unknown"
#endif

namespace {

// A failed allocation is reported by an exception, which the C++ runtime
// takes from the heap, or where the heap is full from a reserve of about
// 70 KiB that it took from the heap as the program started. Under an
// address-space limit just above the smallest the program starts in, the
// heap cannot be made at all: the reserve is missing, and the first failed
// allocation would end the run in an abort instead of a line. A request of
// this size comes from the heap (it is below the size the C library maps
// apart, 128 KiB), so where it can be met the reserve could be made.
constexpr std::size_t RoomToReport = std::size_t{96} << 10;

bool roomToReport() {
    // Held in a volatile so that the compiler cannot leave out the request
    // and its release as a pair without effect.
    void* volatile room = std::malloc(RoomToReport);
    const bool found = room != nullptr;
    std::free(room);
    return found;
}

} // namespace

int main(int argc, char** argv) try {
    if (!roomToReport()) {
        std::fputs("huespiral-check: out of memory\n", stderr);
        return 2;
    }
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const huespiral::CheckCommand command = huespiral::parseCheckCommand(arguments);
    switch (command.action) {
    case huespiral::CheckAction::Help: return huespiral::printAnswer(huespiral::checkHelp());
    case huespiral::CheckAction::Version: return huespiral::printAnswer("huespiral-check " HUESPIRAL_VERSION "\n");
    case huespiral::CheckAction::Refuse:
        std::cerr << (command.problem.empty() ? "" : "huespiral-check: " + command.problem + "\n")
                  << huespiral::CheckUsage << std::endl;
        return 2;
    case huespiral::CheckAction::Check:
    case huespiral::CheckAction::Origin: break;
    }
    const int status = command.action == huespiral::CheckAction::Origin
                           ? huespiral::originFiles(command.paths, command.replay, std::cout, std::cerr)
                           : huespiral::checkFiles(command.paths, command.options, std::cout, std::cerr);
    // A verdict that never reached its reader must not end in success.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "huespiral-check: cannot write to standard output" << std::endl;
        return 2;
    }
    return status;
} catch (const std::bad_alloc&) {
    // Only the command line itself is held outside a file's check.
    std::cerr << "huespiral-check: out of memory" << std::endl;
    return 2;
}
