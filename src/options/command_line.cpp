/*
 * Sorts a program's arguments into typed records in one pass from left to right, and words the
 * complaints about bad ones. readCommandLine looks options up through findOption and records
 * trouble as an Argument's kind instead of stopping, so the caller decides what to do and can get
 * the text from argumentProblem. The names in the records are views of the option tables' text,
 * which must outlive them.
 */
#include "options/command_line.h"

#include <algorithm>
#include <cassert>
#include <iostream>

namespace huespiral {
namespace {

// The options every program answers, whatever else it takes.
constexpr OptionSpec AnswerOptions[] = {{"-h"}, {"--help"}, {"--version"}};

// The built-in table is searched first, so a caller's entry with the same name is never reached.
// Null means neither table has the name.
const OptionSpec* findOption(std::span<const OptionSpec> options, std::string_view name) {
    for (const std::span<const OptionSpec> table : {std::span<const OptionSpec>(AnswerOptions), options}) {
        const auto found =
            std::find_if(table.begin(), table.end(), [&](const OptionSpec& o) { return o.name == name; });
        if (found != table.end()) {
            return &*found;
        }
    }
    return nullptr;
}

ArgumentKind kindOf(const OptionSpec& option) {
    if (option.name == "--version") {
        return ArgumentKind::Version;
    }
    return option.name == "-h" || option.name == "--help" ? ArgumentKind::Help : ArgumentKind::Option;
}

} // namespace

std::vector<Argument> readCommandLine(std::span<const std::string> arguments, std::span<const OptionSpec> options) {
    std::vector<Argument> read;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The size test makes "" and "-" operands and keeps argument[1] below in range.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            read.push_back({ArgumentKind::Operand, argument, {}, {}});
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A long option's value may follow "="; the option is then the part
        // before it.
        const std::size_t equals = argument[1] == '-' ? argument.find('=') : std::string::npos;
        // Without "=" the position is npos and substr keeps the whole argument; "--seed=5" is
        // looked up as "--seed".
        const OptionSpec* option = findOption(options, std::string_view(argument).substr(0, equals));
        if (option == nullptr) {
            read.push_back({ArgumentKind::Unknown, argument, {}, {}});
        } else if (equals != std::string::npos) {
            read.push_back({option->takesValue ? ArgumentKind::Option : ArgumentKind::UnwantedValue, argument,
                            option->name, argument.substr(equals + 1)});
        } else if (!option->takesValue) {
            read.push_back({kindOf(*option), argument, option->name, {}});
        } else if (i + 1 < arguments.size()) {
            // The increment consumes the value, so the loop does not read it again: a "--" taken
            // here does not end the options.
            read.push_back({ArgumentKind::Option, argument, option->name, arguments[++i]});
        } else {
            read.push_back({ArgumentKind::MissingValue, argument, option->name, {}});
        }
    }
    return read;
}

std::string argumentProblem(const Argument& argument) {
    switch (argument.kind) {
    case ArgumentKind::Unknown: return "unknown option " + argument.text;
    case ArgumentKind::MissingValue: return std::string(argument.name) + " needs a value";
    case ArgumentKind::UnwantedValue: return std::string(argument.name) + " takes no value";
    case ArgumentKind::Operand:
    case ArgumentKind::Help:
    case ArgumentKind::Version:
    case ArgumentKind::Option: break;
    }
    assert(false && "an argument read as it should be has no problem");
    return {};
}

int printAnswer(const std::string& text) {
    std::cout << text << std::flush;
    // The flush has pushed the text out by now, so a failed write shows in the stream's state.
    return std::cout ? 0 : 2;
}

} // namespace huespiral
