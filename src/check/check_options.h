// huespiral-check's command line: its options read into a record before
// any picture is opened, and its usage and --help texts.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "picture/picture_check.h"

namespace huespiral {

enum class CheckAction {
    Check,   // judge each picture: checkFiles
    Origin,  // find each picture's seed: originFiles
    Help,    // print checkHelp() on standard output
    Version, // print the version on standard output
    Refuse,  // a wrong command line: print the problem and the usage line, status 2
};

struct CheckCommand {
    CheckAction action = CheckAction::Check;
    CheckOptions options;           // Check
    bool replay = false;            // Origin: each seed painted again and compared
    std::vector<std::string> paths; // the pictures, in order ("-": standard input)
    // Refuse: the line after "huespiral-check: ", before the usage line;
    // empty where no picture is named: the usage line alone.
    std::string problem;
};

// Reads the arguments after the program's name, GNU style: options
// anywhere, pictures between them, every argument after "--" a picture.
// -h or --help and --version answer where they are met, and so does the
// first unknown option; then the options must go together and name a
// picture.
CheckCommand parseCheckCommand(std::span<const std::string> arguments);

// The usage line, and the whole --help text.
extern const char* const CheckUsage;
std::string checkHelp();

} // namespace huespiral
