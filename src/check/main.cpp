// huespiral-check: tells whether BMP and PNG pictures use every colour of the
// generator's palette for their size at most once, each pixel a different one.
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

int main(int argc, char** argv) try {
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
