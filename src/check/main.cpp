// huespiral-check: tells whether BMP and PNG pictures use every colour of the
// generator's palette for their size at most once, each pixel a different one.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "check/origin_check.h"
#include "check/picture_check.h"

namespace {

#ifndef HUESPIRAL_VERSION
#define HUESPIRAL_VERSION "unknown"
#endif

const char* const Usage = "usage: huespiral-check [--unfinished | --origin [--replay]] [--] PICTURE...";

const char* const Help =
    "Tells whether every pixel of each picture is a different colour of the palette\n"
    "huespiral uses for a picture of that size; one line per picture. A PICTURE\n"
    "of - is read from standard input.\n"
    "\n"
    "  --unfinished  judge snapshots: black pixels are not painted yet, and every\n"
    "                painted pixel must be a different palette colour\n"
    "  --origin      find the seed huespiral painted each picture from, or say\n"
    "                that none did\n"
    "  --replay      with --origin: paint that seed again and compare every pixel\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n"
    "  --            end of options\n"
    "\n";

const char* const ExitStatus =
    "Exit status: 0 every picture passes, 1 a picture fails, 2 a file cannot be\n"
    "read or is malformed, or the command line is wrong.\n";

// Both answers end the run at once, successful if they reached the reader.
int answer(const std::string& text) {
    std::cout << text << std::flush;
    return std::cout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    huespiral::CheckOptions options;
    bool origin = false;
    bool replay = false;
    int first = 1;
    // Options come before the pictures; "--" ends them, so that a picture
    // whose name starts with "-" can be given. "-" alone is a picture:
    // standard input.
    for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
        if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (std::strcmp(argv[first], "--unfinished") == 0) {
            options.unfinished = true;
        } else if (std::strcmp(argv[first], "--origin") == 0) {
            origin = true;
        } else if (std::strcmp(argv[first], "--replay") == 0) {
            replay = true;
        } else if (std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0) {
            return answer(std::string(Usage) + "\n\n" + Help + huespiral::ReadableFormats + ".\n" + ExitStatus);
        } else if (std::strcmp(argv[first], "--version") == 0) {
            return answer("huespiral-check " HUESPIRAL_VERSION "\n");
        } else {
            std::cerr << "huespiral-check: unknown option " << argv[first] << "\n" << Usage << std::endl;
            return 2;
        }
    }
    if ((replay && !origin) || (origin && options.unfinished)) {
        std::cerr << "huespiral-check: "
                  << (replay && !origin ? "--replay needs --origin" : "--origin and --unfinished do not go together")
                  << "\n"
                  << Usage << std::endl;
        return 2;
    }
    if (first >= argc) {
        std::cerr << Usage << std::endl;
        return 2;
    }
    const std::vector<std::string> paths(argv + first, argv + argc);
    const int status = origin ? huespiral::originFiles(paths, replay, std::cout, std::cerr)
                              : huespiral::checkFiles(paths, options, std::cout, std::cerr);
    // A verdict that never reached its reader must not end in success.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "huespiral-check: cannot write to standard output" << std::endl;
        return 2;
    }
    return status;
}
