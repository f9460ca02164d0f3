/*
 * Turns the arguments after the program's name into a checked PaintCommand, and makes the texts
 * printed around a run: the help, the seed line and the progress bar. parsePaintCommand walks the
 * arguments that readCommandLine has split and passes each option with a value to takeValue, which
 * changes the options or returns a problem; in these helpers an empty string means no problem. The
 * size is judged here, but a --from picture is only named, not opened. seedLine reads the size
 * from the options, so a --from picture has to be settled before it is called.
 */
#include "paint/paint_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <system_error>
#include <vector>

#include "options/command_line.h"
#include "placement/generation.h"

namespace huespiral {

namespace {

// A whole decimal number, digits only, up to `most`; none otherwise.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t most) {
    // Signs, spaces and points end here, so "+5", "-1" and "1.5" give none, as does an empty text.
    // Leading zeros pass: "007" is 7.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too long for 64 bits comes back from from_chars as an error, not wrapped round, so
    // a very long row of digits cannot pass as a small value. One that fits is then held to
    // `most`: 4294967296 is parsed but refused for a seed.
    if (error != std::errc() || end != text.data() + text.size() || value > most) {
        return std::nullopt;
    }
    return value;
}

// Why a picture of `size` cannot be painted; empty when it can.
std::string sizeProblem(std::uint64_t width, std::uint64_t height) {
    const std::string picture = "cannot paint a " + std::to_string(width) + " x " + std::to_string(height) + " picture";
    switch (paintableSize(width, height)) {
    case PaintableSize::SeedsFillIt:
        return picture + ": the " + std::to_string(SeedPixelCount) + " seed pixels would fill it (it needs at least " +
               std::to_string(SeedPixelCount + 1) + ")";
    case PaintableSize::MorePixelsThanColours:
        return picture + ": it has more pixels than the " + std::to_string(LargestPalette) + " colours of 24 bits";
    case PaintableSize::Yes: break;
    }
    return {};
}

// The value of one option: a problem, or the options changed.
std::string takeValue(PaintOptions& options, std::string_view name, const std::string& value) {
    if (name == "--seed") {
        const auto seed = decimal(value, 0xFFFF'FFFF);
        if (!seed) {
            return "--seed " + value + ": not a 32-bit unsigned number (0 to 4294967295)";
        }
        // Nothing is lost in the narrowing, since decimal has refused whatever exceeds 32 bits.
        options.seedValue = static_cast<std::uint32_t>(*seed);
    } else if (name == "--size") {
        // Only the first "x" splits the value: "5x5x5" leaves "5x5" as the height, which decimal
        // refuses. Without an "x", substr(0, npos) is the whole text, and the missing height alone
        // refuses it.
        const std::size_t x = value.find('x');
        const auto width = decimal(std::string_view(value).substr(0, x), LargestSide);
        const auto height =
            x == std::string::npos ? std::nullopt : decimal(std::string_view(value).substr(x + 1), LargestSide);
        if (!width || !height) {
            return "--size " + value + ": not WIDTHxHEIGHT, two whole numbers of pixels up to " +
                   std::to_string(LargestSide) + " (e.g. 512x512)";
        }
        // Each side has passed on its own by now; this judges the two together. The options are
        // changed only afterwards, so a refused size never reaches them.
        if (std::string problem = sizeProblem(*width, *height); !problem.empty()) {
            return problem;
        }
        options.size = {static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
        // The size has a default, so its value cannot tell whether --size was given; the check
        // against --from needs this flag.
        options.sizeGiven = true;
    } else if (name == "--from") {
        // An empty name must not be stored: an empty fromPicture stands for no --from at all, and
        // the option would be silently ignored.
        if (value.empty()) {
            return "--from needs the name of a picture";
        }
        options.fromPicture = value;
    } else if (name == "--frames") {
        const auto frames = decimal(value, MostFrames);
        // decimal sets only an upper bound, so zero is refused here.
        if (!frames || *frames == 0) {
            return "--frames " + value + ": not a number of frames from 1 to " + std::to_string(MostFrames);
        }
        options.frames = static_cast<std::uint32_t>(*frames);
    } else if (name == "--out") {
        if (value.empty()) {
            return "--out needs the name of a folder";
        }
        std::string folder = value;
        // seedLine adds its own "/" after the folder, so "images//" is kept as "images". The
        // length test leaves the root folder standing: "/" stays, and "//" becomes "/".
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        options.folder = folder;
        options.folderGiven = true;
    } else { // --format
        // Reached by any name not matched above, so a new option with a value needs its own branch
        // before this one, or its value would be read as a picture format.
        if (value == "bmp") {
            options.format = PictureFormat::Bmp;
        } else if (value == "png") {
            options.format = PictureFormat::Png;
        } else {
            return "--format " + value + ": bmp or png";
        }
    }
    return {};
}

// The entries marked true have their values read by takeValue; the two without are set as flags in
// parsePaintCommand. A new entry needs handling in the matching place.
constexpr OptionSpec PaintOptionTable[] = {
    {"--seed", true}, {"--size", true},   {"--from", true}, {"--frames", true},
    {"--out", true},  {"--format", true}, {"--raw"},        {"--quiet"},
};

} // namespace

const char* const PaintUsage =
    "usage: huespiral-paint [--seed N] [--size WIDTHxHEIGHT | --from PICTURE] [--frames N] [--out FOLDER] "
    "[--format bmp|png] [--raw] [--quiet]";

// The limits and defaults in this text are written out by hand, so a change to MostFrames,
// SnapshotCount or the defaults in PaintOptions has to be repeated here.
std::string paintHelp() {
    return std::string(PaintUsage) +
           "\n"
           "\n"
           "Paints a picture in which every pixel has a different colour, as huespiral\n"
           "does, from a seed and at a size chosen on the command line. The same seed\n"
           "and size always paint the same picture; the seed used is printed.\n"
           "\n"
           "  --seed N           the seed, 0 to 4294967295 (default: from the clock)\n"
           "  --size WIDTHxHEIGHT\n"
           "                     the picture's size, 101 to 16777216 pixels (default\n"
           "                     512x512; 4096x4096 uses every 24-bit colour)\n"
           "  --from PICTURE     the seed and size of a picture huespiral painted, BMP\n"
           "                     or PNG, finished or not (\"-\": standard input); not\n"
           "                     with --seed or --size\n"
           "  --frames N         pictures of the growth, evenly spaced, the last one\n"
           "                     the finished picture: 1 to 10000 (default 10; fewer\n"
           "                     where the picture has no more than 101 x N pixels)\n"
           "  --out FOLDER       where the pictures go, made with its parents if\n"
           "                     missing (default images): 00.bmp, 01.bmp, ...\n"
           "  --format bmp|png   the pictures' format (default bmp)\n"
           "  --raw              the frames as raw 24-bit RGB on standard output, top\n"
           "                     row first; files only where --out is also given\n"
           "  --quiet            no seed line and no progress bar\n"
           "  -h, --help         show this text\n"
           "  --version          show the version\n"
           "  --                 end of options\n"
           "\n"
           "Exit status: 0 all pictures written, 1 a picture or frame (or only the\n"
           "seed line) could not be written, 2 the command line is wrong, the folder\n"
           "cannot be written, the --from picture cannot be read or was not painted\n"
           "by huespiral, or --raw has standard output a terminal or closed.\n";
}

PaintCommand parsePaintCommand(std::span<const std::string> arguments) {
    PaintCommand command;
    bool help = false;
    bool version = false;
    // The loop does not stop at a problem, because a later --help or --version still has to be
    // seen: "--frames 0 --help" shows the help.
    for (const Argument& argument : readCommandLine(arguments, PaintOptionTable)) {
        std::string problem;
        switch (argument.kind) {
        case ArgumentKind::Help: help = true; break;
        case ArgumentKind::Version: version = true; break;
        case ArgumentKind::Operand:
            problem = "unexpected argument " + argument.text + " (it takes options only)";
            break;
        case ArgumentKind::Option:
            if (argument.name == "--raw" || argument.name == "--quiet") {
                (argument.name == "--raw" ? command.options.raw : command.options.quiet) = true;
            } else {
                problem = takeValue(command.options, argument.name, argument.value);
            }
            break;
        default: problem = argumentProblem(argument);
        }
        // Later problems are dropped, so the message is about the first wrong argument in the
        // order typed.
        if (!problem.empty() && command.problem.empty()) {
            command.problem = problem;
        }
    }
    // The picture gives both the seed and the size: another of either would
    // paint something else than it asks for.
    if (command.problem.empty() && !command.options.fromPicture.empty() &&
        (command.options.seedValue || command.options.sizeGiven)) {
        // Checked after the loop, so it does not matter which option came first. With both --seed
        // and --size given, --seed is the one named.
        command.problem =
            std::string("--from and ") + (command.options.seedValue ? "--seed" : "--size") + " do not go together";
    }
    // The action starts as Paint and stays so only if none of these cases holds. Under Help or
    // Version a problem may still be filled in; the action decides, not the text.
    if (help) {
        command.action = PaintAction::Help;
    } else if (version) {
        command.action = PaintAction::Version;
    } else if (!command.problem.empty()) {
        command.action = PaintAction::Refuse;
    }
    return command;
}

bool writesFiles(const PaintOptions& options) { return !options.raw || options.folderGiven; }

std::string seedLine(const PaintOptions& options, std::uint32_t seedValue) {
    // The frames the run writes, which a small picture's few steps can make
    // fewer than those asked for.
    const std::uint32_t frames = framesOfRun(options.size, options.frames);
    std::string line = "huespiral-paint: seed " + std::to_string(seedValue) + ", " +
                       std::to_string(options.size.width) + " x " + std::to_string(options.size.height) + ", " +
                       std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (writesFiles(options)) {
        // The root folder already ends in "/", and adding another would print "//".
        line += " in " + (options.folder == "/" ? options.folder : options.folder + "/");
    }
    if (options.raw) {
        // Without --raw files are always written, so the line names at least one destination. With
        // --raw and --out it names both: "in images/ and on standard output".
        line += writesFiles(options) ? " and on standard output" : " on standard output";
    }
    return line;
}

std::string progressBar(double percent) {
    constexpr int Width = 40; // characters of the bar
    // The clamp keeps the counts below in range: a share above 1 would make the count of blanks
    // negative, and a number of four digits would wrap 3 - number.size() to a huge length.
    const double share = std::clamp(percent / 100.0, 0.0, 1.0);
    // Both figures are rounded down, so the bar is full only at 100. For 37.5 percent the share is
    // 0.375: 15 of 40 characters are filled, and the number is 37, padded to three places.
    const auto filled = static_cast<int>(share * Width);
    std::string bar = "\rhuespiral-paint: [";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(Width - filled), ' ');
    const auto whole = static_cast<int>(share * 100.0);
    const std::string number = std::to_string(whole);
    bar += "] " + std::string(3 - number.size(), ' ') + number + "%";
    return bar;
}

} // namespace huespiral
