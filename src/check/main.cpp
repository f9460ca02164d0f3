// huespiral-check: tells whether BMP and PNG pictures use every colour of the
// generator's palette for their size at most once, each pixel a different one.
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "origin/picture_origin.h"
#include "picture/picture_check.h"

namespace {

#ifndef HUESPIRAL_VERSION
#define HUESPIRAL_VERSION "unknown"
#endif

const char* const Usage = "usage: huespiral-check [--unfinished | --origin [--replay]] [--] PICTURE...";

const char* const Help =
    "Tells whether every pixel of each picture is a different colour of the palette\n"
    "huespiral uses for a picture of that size; one line per picture. A PICTURE\n"
    "of - is read from standard input. Options may come anywhere before --.\n"
    "\n"
    "  --unfinished  judge snapshots: black pixels are not painted yet, and every\n"
    "                painted pixel must be a different palette colour\n"
    "  --origin      find the seed huespiral painted each picture from, or say\n"
    "                that none did\n"
    "  --replay      with --origin: paint that seed again and compare every pixel\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n"
    "  --            end of options\n"
    "\n"
    "The palette of a picture of N pixels has n levels a channel, the smallest\n"
    "n >= 2 with n^3 >= N (at most 256), and level j is round(j x 255 / (n - 1)):\n"
    "for 512 x 512, 64 levels: 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45, ..., 255.\n"
    "A picture cut from a larger one has the palette of its own size.\n"
    "\n";

const char* const ExitStatus =
    "Exit status: 0 every picture passes, 1 a picture fails, 2 a file cannot be\n"
    "read or is malformed, or the command line is wrong.\n";

// Both answers end the run at once, successful if they reached the reader.
int answer(const std::string& text) {
    std::cout << text << std::flush;
    return std::cout ? 0 : 2;
}

// What an option does when it is met on the command line.
enum class Action { Unfinished, Origin, Replay, ShowHelp, ShowVersion };

struct Option {
    std::string_view name;
    Action action;
};

constexpr Option Options[] = {
    {"--unfinished", Action::Unfinished}, {"--origin", Action::Origin}, {"--replay", Action::Replay},
    {"--help", Action::ShowHelp},         {"-h", Action::ShowHelp},     {"--version", Action::ShowVersion},
};

} // namespace

int main(int argc, char** argv) try {
    huespiral::CheckOptions options;
    bool origin = false;
    bool replay = false;
    std::vector<std::string> paths;
    // Options may come anywhere, as GNU tools take them, until "--": every
    // argument after it is a picture, so that one whose name starts with "-"
    // can be given. "-" alone is a picture: standard input. --help and
    // --version answer where they are met.
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            paths.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        const Option* found = nullptr;
        for (const Option& option : Options) {
            found = option.name == argument ? &option : found;
        }
        if (found == nullptr) {
            std::cerr << "huespiral-check: unknown option " << argument << "\n" << Usage << std::endl;
            return 2;
        }
        switch (found->action) {
        case Action::Unfinished: options.unfinished = true; break;
        case Action::Origin: origin = true; break;
        case Action::Replay: replay = true; break;
        case Action::ShowHelp:
            return answer(std::string(Usage) + "\n\n" + Help + huespiral::ReadableFormats + ".\n" + ExitStatus);
        case Action::ShowVersion: return answer("huespiral-check " HUESPIRAL_VERSION "\n");
        }
    }
    if ((replay && !origin) || (origin && options.unfinished)) {
        std::cerr << "huespiral-check: "
                  << (replay && !origin ? "--replay needs --origin" : "--origin and --unfinished do not go together")
                  << "\n"
                  << Usage << std::endl;
        return 2;
    }
    if (paths.empty()) {
        std::cerr << Usage << std::endl;
        return 2;
    }
    const int status = origin ? huespiral::originFiles(paths, replay, std::cout, std::cerr)
                              : huespiral::checkFiles(paths, options, std::cout, std::cerr);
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
