// Reading a GNU-style command line: options anywhere until "--", a value
// after its option as the next argument or after "=", and the operands
// between them. Each program gives its own table of options and says in its
// own words what it makes of each argument; -h, --help and --version are
// every program's.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace huespiral {

struct OptionSpec {
    std::string_view name;   // as typed: "--seed", "-h"
    bool takesValue = false; // "--name value" or "--name=value"
};

enum class ArgumentKind {
    Operand,       // "-" alone, anything not starting with "-", and everything after "--"
    Help,          // -h or --help
    Version,       // --version
    Option,        // an option of the table, with its value where it takes one
    Unknown,       // starts with "-" but names no option of the table
    MissingValue,  // an option that takes a value, given last
    UnwantedValue, // "--name=value" for an option that takes none
};

struct Argument {
    ArgumentKind kind = ArgumentKind::Operand;
    std::string text;      // the argument as given (for an option with its value apart, the option alone)
    std::string_view name; // but for Operand and Unknown: the option's name in the table
    std::string value;     // Option that takes a value: its value, which may be empty
};

// The arguments after the program's name read against `options` (which
// leave out -h, --help and --version), in their order, one Argument each
// but for "--" (which ends the options) and an option's value given apart:
// the argument after the option, whatever it is. Only a long option
// ("--name") takes "=value"; "-h=1" names no option.
std::vector<Argument> readCommandLine(std::span<const std::string> arguments, std::span<const OptionSpec> options);

// What is wrong with an Unknown, MissingValue or UnwantedValue argument:
// "unknown option --bogus", "--seed needs a value", "--raw takes no value".
std::string argumentProblem(const Argument& argument);

// Prints the answer to -h, --help or --version on standard output; 0 when
// it reached the reader, else 2 (the status of a failed run).
int printAnswer(const std::string& text);

} // namespace huespiral
