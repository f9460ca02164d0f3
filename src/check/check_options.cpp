/*
 * Turns the command line into one CheckCommand, which main acts on, and holds the usage and help
 * texts. Parsing takes two stages: a pass over the arguments that can end early with help, version
 * or a refusal, then tests of the options as a set. No picture is opened here.
 */
#include "check/check_options.h"

#include "options/command_line.h"

namespace huespiral {
namespace {

constexpr OptionSpec CheckOptionTable[] = {{"--unfinished"}, {"--origin"}, {"--replay"}};

// Starts from a fresh record, so paths and options gathered before the fault are dropped.
CheckCommand refuse(std::string problem) {
    CheckCommand command;
    command.action = CheckAction::Refuse;
    command.problem = std::move(problem);
    return command;
}

} // namespace

CheckCommand parseCheckCommand(std::span<const std::string> arguments) {
    CheckCommand command;
    bool origin = false;
    for (const Argument& argument : readCommandLine(arguments, CheckOptionTable)) {
        switch (argument.kind) {
        case ArgumentKind::Operand: command.paths.push_back(argument.text); continue;
        // Returning from inside the loop skips the tests below it: "--replay --help" shows the
        // help, though --replay alone is refused.
        case ArgumentKind::Help: return {CheckAction::Help, {}, false, {}, {}};
        case ArgumentKind::Version: return {CheckAction::Version, {}, false, {}, {}};
        // Leaves only the switch, so options alone reach the assignment below; operands have
        // already gone on to the next argument.
        case ArgumentKind::Option: break;
        // No option here takes a value: "--origin=x" is no option either.
        default: return refuse("unknown option " + argument.text);
        }
        // The last branch takes every remaining name as --replay, so a new row in CheckOptionTable
        // needs its own branch here. Repeating an option changes nothing.
        const std::string_view name = argument.name;
        (name == "--unfinished" ? command.options.unfinished : name == "--origin" ? origin : command.replay) = true;
    }
    // Tested after the loop so that order does not matter: "--replay --origin" is as good as
    // "--origin --replay".
    if (command.replay && !origin) {
        return refuse("--replay needs --origin");
    }
    if (origin && command.options.unfinished) {
        return refuse("--origin and --unfinished do not go together");
    }
    // Tested last, so a wrong pairing is named even when no picture is given.
    if (command.paths.empty()) {
        return refuse("");
    }
    command.action = origin ? CheckAction::Origin : CheckAction::Check;
    return command;
}

const char* const CheckUsage = "usage: huespiral-check [--unfinished | --origin [--replay]] [--] PICTURE...";

// The sample levels follow from the formula: 512 x 512 is 262144 pixels, exactly 64^3, and level
// 11 is 2805 / 63, about 44.5, hence 45 after 40.
std::string checkHelp() {
    return std::string(CheckUsage) +
           "\n"
           "\n"
           "Tells whether every pixel of each picture is a different colour of the palette\n"
           "huespiral uses for a picture of that size; one line per picture. A PICTURE\n"
           "of - is read from standard input. Options may come anywhere before --.\n"
           "\n"
           "  --unfinished  judge snapshots: black pixels are not painted yet, and every\n"
           "                painted pixel must be a different palette colour\n"
           "  --origin      find the seed huespiral painted each picture from: its seed\n"
           "                pixels and first 1000 steps painted again at the picture's\n"
           "                size and compared; or say why no seed paints it\n"
           "  --replay      with --origin: paint that seed again and compare every\n"
           "                pixel; only then is a picture called painted by huespiral\n"
           "  -h, --help    show this text\n"
           "  --version     show the version\n"
           "  --            end of options\n"
           "\n"
           "The palette of a picture of N pixels has n levels a channel, the smallest\n"
           "n >= 2 with n^3 >= N (at most 256), and level j is round(j x 255 / (n - 1)):\n"
           "for 512 x 512, 64 levels: 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45, ..., 255.\n"
           "A picture cut from a larger one has the palette of its own size.\n"
           "\n" +
           ReadableFormats +
           ".\n"
           "Exit status: 0 every picture passes, 1 a picture fails, 2 a file cannot be\n"
           "read or is malformed, or the command line is wrong.\n";
}

} // namespace huespiral
