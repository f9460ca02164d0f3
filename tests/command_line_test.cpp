// The command line both programs read: which argument is an option, a value
// or an operand, and the words for what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/command_line.h"

namespace huespiral {
namespace {

constexpr OptionSpec Table[] = {{"--seed", true}, {"--raw"}};

// Each argument read as kind:text=value, the name where it differs from the text.
std::string readBack(const std::vector<std::string>& arguments) {
    std::string read;
    for (const Argument& argument : readCommandLine(arguments, Table)) {
        static const char* const kinds[] = {"operand", "help", "version", "option", "unknown", "missing", "unwanted"};
        // Appended piece by piece: GCC 12 warns falsely of overlapping copies
        // in "literal" + std::string under the sanitizers.
        read.append(read.empty() ? "" : " ").append(kinds[static_cast<int>(argument.kind)]).append(":");
        read.append(argument.text);
        if (argument.name != argument.text && !argument.name.empty()) {
            read.append("(").append(argument.name).append(")");
        }
        if (!argument.value.empty()) {
            read.append("=").append(argument.value);
        }
    }
    return read;
}

TEST(CommandLine, ReadsOptionsValuesAndOperandsAsGnuToolsDo) {
    const struct {
        std::vector<std::string> arguments;
        std::string read;
    } cases[] = {
        {{"a", "--raw", "-", "b"}, "operand:a option:--raw operand:- operand:b"},
        {{"--seed", "5", "--seed=6"}, "option:--seed=5 option:--seed=6(--seed)=6"},
        // A value given apart is the next argument, whatever it looks like.
        {{"--seed", "--raw"}, "option:--seed=--raw"},
        {{"--seed", "--"}, "option:--seed=--"},
        {{"--seed"}, "missing:--seed"},
        {{"--seed="}, "option:--seed=(--seed)"},
        {{"--seed=1=2"}, "option:--seed=1=2(--seed)=1=2"},
        {{"--raw=1", "--raw="}, "unwanted:--raw=1(--raw)=1 unwanted:--raw=(--raw)"},
        {{"--", "--raw", "--"}, "operand:--raw operand:--"},
        {{"-h", "--help", "--version"}, "help:-h help:--help version:--version"},
        {{"--help=1"}, "unwanted:--help=1(--help)=1"},
        // Only a long option takes "=value"; nor is a prefix an option.
        {{"-h=1", "--ra", "--rawx", "--=1", "---raw", "-x"},
         "unknown:-h=1 unknown:--ra unknown:--rawx unknown:--=1 unknown:---raw unknown:-x"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments) {
            trace += argument + " ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(readBack(c.arguments), c.read);
    }
}

TEST(CommandLine, ProblemsSayWhatIsWrongWithTheArgument) {
    const std::vector<std::string> arguments{"--bogus=1", "--raw=yes", "--seed"};
    const std::vector<Argument> read = readCommandLine(arguments, Table);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(argumentProblem(read[0]), "unknown option --bogus=1");
    EXPECT_EQ(argumentProblem(read[1]), "--raw takes no value");
    EXPECT_EQ(argumentProblem(read[2]), "--seed needs a value");
}

} // namespace
} // namespace huespiral
