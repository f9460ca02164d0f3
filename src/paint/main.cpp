// huespiral-paint: paints huespiral's picture from a seed and at a size
// chosen on the command line, with as many frames of its growth as asked
// for, as files or as raw video frames.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "options/command_line.h"
#include "paint/paint_options.h"
#include "paint/paint_run.h"
#include "run/program.h"
#include "run/run.h"
#include "run/snapshots.h"

#ifndef HUESPIRAL_VERSION
#define HUESPIRAL_VERSION "unknown"
#endif

namespace {

int refuse(const std::string& problem) {
    std::cerr << "huespiral-paint: " << problem << std::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const huespiral::ClosedStreams closed = huespiral::startProgram("huespiral-paint");
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const huespiral::PaintCommand command = huespiral::parsePaintCommand(arguments);
    switch (command.action) {
    case huespiral::PaintAction::Help: return huespiral::printAnswer(huespiral::paintHelp());
    case huespiral::PaintAction::Version: return huespiral::printAnswer("huespiral-paint " HUESPIRAL_VERSION "\n");
    case huespiral::PaintAction::Refuse: return refuse(command.problem);
    case huespiral::PaintAction::Paint: break;
    }
    // Raw frames written to a closed standard output, /dev/null since the
    // start, would be lost and reported as written.
    if (command.options.raw && closed.output) {
        return refuse("--raw: standard output is closed; send the frames to a program or a file");
    }
    // A picture's seed and size, found before anything is written; a picture
    // it cannot use is bad input, as a wrong command line is.
    huespiral::PaintOptions settled = command.options;
    if (const std::string problem = huespiral::settlePictureOrigin(settled); !problem.empty()) {
        return refuse(problem);
    }
    // Everything the command line asks for is settled from here on: the
    // seed, the size and the outputs.
    const huespiral::PaintOptions& options = settled;
    // Binary frames would only garble a terminal.
    if (options.raw && ::isatty(STDOUT_FILENO) == 1) {
        return refuse("--raw: standard output is a terminal; send the frames to a program or a file");
    }
    try {
        huespiral::RunSettings settings = huespiral::paintSettings(options);
        huespiral::RunOutput& output = settings.output;
        if (output.writeFiles) {
            if (const std::string problem = huespiral::prepareFolder(options.folder); !problem.empty()) {
                return refuse(problem);
            }
            huespiral::removeLeftoverPictures(output.files, options.frames,
                                              static_cast<std::int64_t>(std::time(nullptr)));
        }
        // The raw frames go through the C stream in large blocks; the first
        // error is kept for the line that reports it.
        int rawError = 0;
        if (options.raw) {
            std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 20);
            output.rawFrames = [&](std::span<const std::uint8_t> block) {
                if (std::fwrite(block.data(), 1, block.size(), stdout) == block.size()) {
                    return true;
                }
                rawError = errno;
                return false;
            };
        }
        const bool bar = !options.quiet && ::isatty(STDERR_FILENO) == 1;
        if (bar) {
            output.showProgress = [](double percent) { std::cerr << huespiral::progressBar(percent) << std::flush; };
        }
        // The seed line goes where the frames do not.
        std::ostream& said = options.raw ? std::cerr : std::cout;
        int seedLineError = 0;
        settings.seeded = [&](std::uint32_t seedValue) {
            if (!options.quiet) {
                said << huespiral::seedLine(options, seedValue) << std::endl;
                seedLineError = !said ? errno : 0;
            }
            if (bar) {
                std::cerr << huespiral::progressBar(0) << std::flush;
            }
        };
        // huespiral's phase and progress lines are not this program's: they
        // go nowhere.
        std::ostream nowhere(nullptr);
        huespiral::SystemRunIo io{{}, nowhere, std::cerr};
        int status = huespiral::runPainting(settings, io, huespiral::unseededRandSource());
        if (bar) {
            std::cerr << huespiral::progressBar(100) << std::endl;
        }
        if (options.raw && rawError == 0 && std::fflush(stdout) != 0) {
            rawError = errno;
            status = 1;
        }
        if (rawError != 0) {
            std::cerr << "huespiral-paint: frames not written to standard output: " << std::strerror(rawError)
                      << std::endl;
        }
        // The seed line lost is a failure even when every frame was
        // written: with a seed from the clock it was the only way to paint
        // the picture again.
        std::cout.flush();
        if (!options.raw && !options.quiet && !std::cout) {
            std::cerr << "huespiral-paint: cannot write to standard output"
                      << (seedLineError != 0 ? std::string(": ") + std::strerror(seedLineError) : std::string())
                      << (status == 0 ? " (the seed line; every frame was written)" : " (the seed line)") << std::endl;
            status = std::max(status, 1);
        }
        return status;
    } catch (const std::bad_alloc&) {
        std::cerr << "huespiral-paint: out of memory" << std::endl;
        return EXIT_FAILURE;
    }
}
