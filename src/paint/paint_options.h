// huespiral-paint's command line: its options read into a record, checked
// before anything is painted, and the run they ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/types.h"
#include "run/run.h"
#include "run/snapshots.h"

namespace huespiral {

// Frames of one run: five and a half minutes of video at 30 a second, and
// no more than the thresholds' rounding in single precision keeps near their
// even places (docs/performance.md, "The frame schedule's rounding").
constexpr std::uint32_t MostFrames = 10'000;

enum class PictureFormat { Bmp, Png };

struct PaintOptions {
    std::optional<std::uint32_t> seedValue; // none: from the clock, as huespiral seeds itself
    ImageSize size{512, 512};
    bool sizeGiven = false; // --size was given
    // --from: the picture whose seed and size are painted ("-": standard
    // input); empty: none.
    std::string fromPicture;
    std::uint32_t frames = SnapshotCount; // 1 to MostFrames
    std::string folder = "images";        // no trailing "/"
    bool folderGiven = false;             // --out was given
    PictureFormat format = PictureFormat::Bmp;
    bool raw = false; // the frames on standard output
    bool quiet = false;
};

enum class PaintAction {
    Paint,
    Help,    // print paintHelp() on standard output
    Version, // print the version on standard output
    Refuse,  // a wrong command line: print the problem, status 2
};

struct PaintCommand {
    PaintAction action = PaintAction::Paint;
    PaintOptions options; // checked: every value can be painted
    std::string problem;  // Refuse: the line after "huespiral-paint: "
};

// Reads the arguments after the program's name, GNU style: options
// anywhere, "--name value" or "--name=value", the last of a repeated option
// counting; "--" ends the options. -h or --help, then --version, win over
// everything else; the first problem refuses the command.
PaintCommand parsePaintCommand(std::span<const std::string> arguments);

// The usage line, and the whole --help text.
extern const char* const PaintUsage;
std::string paintHelp();

// Whether picture files are written: always, but with --raw only where
// --out names their folder.
bool writesFiles(const PaintOptions& options);

// The line that says what is painted, so that the picture can be painted
// again: "huespiral-paint: seed N, W x H, F frames in DIR/" (or "on
// standard output", or both). F counts the frames the run writes, fewer
// than those asked for where the picture has too few steps for them.
std::string seedLine(const PaintOptions& options, std::uint32_t seedValue);

// The progress bar for `percent`, to be drawn over the one before it: a
// carriage return, then a line of fixed width.
std::string progressBar(double percent);

} // namespace huespiral
