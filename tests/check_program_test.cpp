// The huespiral-check program as users run it: its verdict lines, its
// errors, its options and its exit status, on files and on standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <spng.h>
#include <sys/stat.h>

#include "image/bmp.h"
#include "picture/bmp_reader.h"
#include "picture/picture_check.h"
#include "picture_support.h"
#include "placement/generation.h"
#include "process_runner.h"
#include "test_support.h"

namespace huespiral {
namespace {

// Starts the huespiral-check binary as a child process and compares what it prints and its exit
// status with expected texts. Each test enters its own TemporaryWorkingFolder, puts pictures there
// by painting them, encoding bytes or damaging a good file, and then calls runCheck; the stream
// test goes through bash instead. The statuses have fixed meanings: 0 when the pictures pass or
// help is asked for, 1 when a picture fails, 2 when a file cannot be read, the arguments are wrong
// or the output is lost. Painted colours are random, so tests on painted pictures compare counts,
// positions or parts of lines, or read the colour from the picture itself.
struct ProgramRun {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out;
    std::string errors;
};

// Runs huespiral-check with `arguments` in the working folder; `adjust`
// changes the plan (standard input, output), and a run that takes longer
// than `limit` is killed and fails the test.
ProgramRun runCheck(const std::vector<std::string>& arguments, const std::function<void(ProcessPlan&)>& adjust = {},
                    std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    ProcessPlan plan;
    plan.arguments = {HUESPIRAL_CHECK_PROGRAM};
    plan.arguments.insert(plan.arguments.end(), arguments.begin(), arguments.end());
    plan.timeLimit = limit;
    // Runs after the arguments and the time limit are set, so it can override either of them. The
    // test for empty is needed because calling an empty std::function throws.
    if (adjust) {
        adjust(plan);
    }
    const ProcessResult result = runProcess(plan);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns one. After a failure here the caller still gets a result and goes on.
    EXPECT_TRUE(result.started) << result.setupFailure;
    EXPECT_FALSE(result.timedOut) << "still running after " << limit.count() << " ms: killed";
    return {result.exitCode(), result.out, result.err};
}

// Paints a whole picture of `size` in the working folder, whose images/
// folder then holds its snapshots; returns the path of the last, the
// finished picture (images/09.bmp from 1,011 pixels on).
std::string paintPicture(ImageSize size) {
    // A folder that already exists is no error here and keeps its files, so a caller that paints
    // twice in one folder must clear images/ in between.
    std::filesystem::create_directory("images");
    // The painter's clock is a counter: each reading is 1000 above the one before, whatever the
    // machine's own clock says. The lambda holds it by reference, so it has to outlive `io`.
    std::int64_t now = 1'700'000'000'000'000'000;
    std::ostringstream console;
    std::ostringstream errors;
    RunIo io{[&] { return now += 1000; }, console, errors};
    EXPECT_EQ(runPainting(size, io, unseededRandSource()), 0) << errors.str();
    std::string last;
    // Each name overwrites the one before, so the result depends on folderEntries giving the names
    // in ascending order. With no entries `last` stays empty and the check below fails.
    for (const std::string& name : folderEntries("images")) {
        last = "images/" + name; // "00.bmp" to "09.bmp" sort as numbers
    }
    EXPECT_FALSE(last.empty());
    return last;
}

TEST(CheckProgram, PassesFinishedPictures) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const ProgramRun small = runCheck({"images/09.bmp"});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.out, "images/09.bmp: 64 x 64, 4096 distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(small.errors, "");

    // The second painting writes to images/ again, so the small picture is moved out first.
    // Removing the folder keeps an old snapshot from being returned as the new finished picture.
    std::filesystem::rename("images/09.bmp", "small.bmp");
    std::filesystem::remove_all("images");
    // The program's own canvas, whatever size it was built for.
    const std::string finished = paintPicture(ProgramSize);
    const ProgramRun both = runCheck({"small.bmp", finished});
    EXPECT_EQ(both.status, 0);
    // Verdict lines come in the order of the arguments. The pixel count is widened to 64 bits
    // before the multiplication, so a large canvas cannot overflow it.
    EXPECT_EQ(both.out, "small.bmp: 64 x 64, 4096 distinct colours: every pixel a different palette colour\n" +
                            finished + ": " + std::to_string(ImageWidth) + " x " + std::to_string(ImageHeight) + ", " +
                            std::to_string(std::uint64_t{ImageWidth} * ImageHeight) +
                            " distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(both.errors, "");
}

TEST(CheckProgram, FailsPicturesWithRepeatedOrForeignColours) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const Bytes finished = readFileBytes("images/09.bmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        // A fragment to look for, not the whole line: the colour values that follow it change from
        // one painting to the next.
        std::string verdict;
    };
    // Rows of 64 x 3 = 192 bytes need no BMP padding, so pixel offsets are plain products. The
    // second case changes a byte 3 x (64 x 2 + 10) = 414 after the header: stored row 2, which is
    // row 63 - 2 = 61, column 10. Levels here are multiples of 17, and flipping the lowest bit
    // moves one by 1, for instance 17 to 16, so it can never land on another level.
    const Case cases[] = {
        // The file's first stored row is the bottom one, row 63.
        {"second pixel of the bottom row a copy of the first",
         [](Bytes& f) { std::copy_n(f.begin() + BmpHeaderSize, 3, f.begin() + BmpHeaderSize + 3); },
         "1 distinct colour: FAILS: the pixel at column 1, row 63 repeats a colour used before: "},
        {"one byte off its level", [](Bytes& f) { f[BmpHeaderSize + 3 * (64 * 2 + 10)] ^= 1; },
         "FAILS: the pixel at column 10, row 61 is outside the 16-level palette (levels round(j x 255 / 15): 0, 17, "
         "34, 51, 68, 85, 102, 119, 136, 153, 170, 187, ...): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one damage does not carry over into the next.
        Bytes file = finished;
        c.damage(file);
        writeFileBytes("damaged.bmp", file);
        const ProgramRun run = runCheck({"damaged.bmp"});
        EXPECT_EQ(run.status, 1);
        // A search backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(run.out.rfind("damaged.bmp: 64 x 64, ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        EXPECT_EQ(run.errors, "");
    }

    // The first snapshot shows a picture still mostly black.
    const ProgramRun early = runCheck({"images/00.bmp"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.out.find("FAILS: "), std::string::npos) << early.out;
    EXPECT_NE(early.out.find("repeats a colour used before"), std::string::npos) << early.out;
}

TEST(CheckProgram, GivesTheSameVerdictForEveryFormOfAPicture) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    // The decoded pixels are the common source of all the forms below: three bytes each in red,
    // green, blue order, top row first.
    const DecodedPictureResult finished = decodePicture(readFileBytes("images/09.bmp"));
    ASSERT_TRUE(finished.read) << finished.error;
    Bytes repeated = finished.image.pixels;
    // Column 20, row 10 copies the top-left pixel: the copy is the one
    // later in reading order, as a viewer counts columns and rows.
    std::copy_n(repeated.begin(), 3, repeated.begin() + (64 * 10 + 20) * 3);
    // `write` turns the same top-down pixels into the bytes of one file format, and `name` serves
    // as the file name too. Only `bottomUp` changes the expected verdict.
    struct Form {
        const char* name;
        std::function<Bytes(const Bytes&)> write;
        bool bottomUp = false; // a BMP whose rows are stored bottom row first
    };
    const Form forms[] = {
        {"writer.bmp", [](const Bytes& p) { return encodeBmp(flipRows(p, 64, 64), 64, 64); }, true},
        {"os2-core.bmp",
         [](const Bytes& p) {
             return bmpOf({12, 24, 0, {}, false}, 64, 64, p);
         },
         true},
        {"32-bit.bmp",
         [](const Bytes& p) {
             return bmpOf({40, 32, 0, {}, false}, 64, 64, p);
         },
         true},
        {"v5-top-down.bmp",
         [](const Bytes& p) {
             // In the BMP format compression 3 means bit fields: the four masks tell where red,
             // green, blue and alpha lie in each 32-bit pixel.
             return bmpOf({124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true}, 64, 64, p);
         }},
        {"rgb.png",
         [](const Bytes& p) { return pngOf(64, 64, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(p, 64, 64, 3, false)); }},
        {"rgba-16.png",
         [](const Bytes& p) {
             return pngOf(64, 64, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, pngSamples(p, 64, 64, 4, true));
         }},
        {"interlaced.png",
         [](const Bytes& p) {
             // Interlacing stores the pixels in seven passes. The top-left pixel is in the first
             // and column 20, row 10 in the fifth, so the copy is still read second and the
             // expected position is that of the other top-down forms.
             return pngOf(64, 64, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(p, 64, 64, 3, false), {}, true);
         }},
    };
    const std::string passes = ": 64 x 64, 4096 distinct colours: every pixel a different palette colour\n";
    const std::string colour =
        std::to_string(repeated[0]) + ", " + std::to_string(repeated[1]) + ", " + std::to_string(repeated[2]);
    // The first pixel found to repeat a colour decides: the pixels are read
    // in the order the file stores them, by name as through a pipe.
    auto fails = [&](const char* where) {
        // The text stops before the count of pixels read, which depends on the storage order: 10 x
        // 64 + 21 = 661 for a file stored top row first, 63 x 64 + 1 = 4033 for a bottom-up one.
        return std::string("FAILS: the pixel at ") + where + " repeats a colour used before: rgb(" + colour +
               "); read no further, ";
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        writeFileBytes(form.name, form.write(finished.image.pixels));
        const Bytes repeatedFile = form.write(repeated);
        writeFileBytes(std::string("repeat-") + form.name, repeatedFile);
        const ProgramRun run = runCheck({form.name, std::string("repeat-") + form.name});
        EXPECT_EQ(run.status, 1);
        // Everything after the first line is the verdict on the damaged file. Without a newline,
        // npos + 1 wraps round to 0 and the whole output is taken, so substr cannot throw and the
        // comparison below fails with a readable message.
        const std::string verdict = run.out.substr(std::min(run.out.size(), run.out.find('\n') + 1));
        EXPECT_EQ(run.out, form.name + passes + verdict);
        // A bottom-up file's lower copy is read first, and the upper one repeats it.
        EXPECT_NE(verdict.find(fails(form.bottomUp ? "column 0, row 0" : "column 20, row 10")), std::string::npos)
            << verdict;
        EXPECT_EQ(run.errors, "");
        const ProgramRun piped = runCheck({"-"}, [&](ProcessPlan& plan) {
            plan.in = Stream::Captured;
            plan.input.assign(repeatedFile.begin(), repeatedFile.end());
        });
        EXPECT_EQ(piped.status, 1);
        const std::string name = std::string("repeat-") + form.name;
        // The piped run must print the named run's line with only the name replaced, so the
        // position, the colour and the count of pixels read all have to agree. The min keeps
        // substr from throwing when the verdict is shorter than the name.
        EXPECT_EQ(piped.out, "(standard input)" + verdict.substr(std::min(verdict.size(), name.size())));
    }
}

TEST(CheckProgram, RefusesUnreadableAndMalformedFiles) {
    TemporaryWorkingFolder folder;
    std::filesystem::create_directory("folder.bmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage; // null: no such file is written
        std::string error;
    };
    // The cases damage a 3 x 2 picture of 24 bits a pixel. A row is 9 bytes padded to 12, so two
    // rows take 24 bytes and the file 54 + 24 = 78. Cut to 62 bytes, it leaves 8 after the header,
    // as the expected error says.
    const Case cases[] = {
        {"missing", nullptr, "cannot open: No such file or directory"},
        // Cut where no pixel is whole: what is there cannot fail first.
        {"truncated", [](Bytes& f) { f.resize(62); },
         "truncated: 3 x 2 needs 24 bytes of rows from offset 54, only 8 follow"},
        {"header cut", [](Bytes& f) { f.resize(40); },
         "truncated: the file is 40 bytes, shorter than its 54-byte header"},
        {"empty", [](Bytes& f) { f.clear(); },
         "empty file: BMP (24- or 32-bit, uncompressed or bit fields) and PNG (8- or 16-bit) are read"},
        {"wrong signature", [](Bytes& f) { f[0] = 'X'; },
         "neither a BMP nor a PNG file: BMP (24- or 32-bit, uncompressed or bit fields) and PNG (8- or 16-bit) "
         "are read"},
        {"8-bit", [](Bytes& f) { putU16(f, 28, 8); }, "not 24- or 32-bit: 8 bits per pixel"},
        {"compressed", [](Bytes& f) { putU32(f, 30, 2); },
         "compressed (method 2): only uncompressed and bit-field pictures are read"},
        {"sizes beyond the file",
         [](Bytes& f) {
             // Offsets 18 and 22 hold the width and height in a BMP header. 4000 x 3 bytes x 4000
             // rows is 48,000,000, while the file still holds its 24 bytes of rows.
             putU32(f, 18, 4000);
             putU32(f, 22, 4000);
         },
         "truncated: 4000 x 4000 needs 48000000 bytes of rows from offset 54, only 24 follow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(c.name) + ".bmp";
        // An empty function converts to false, so the "missing" case writes nothing and the
        // program is given a path that does not exist.
        if (c.damage) {
            Bytes file = HandMade3x2;
            c.damage(file);
            writeFileBytes(path, file);
        }
        const ProgramRun run = runCheck({path});
        EXPECT_EQ(run.status, 2);
        // A picture that could not be read gets no verdict line; its message goes to standard
        // error alone.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors, "huespiral-check: " + path + ": " + c.error + "\n");
    }
    const ProgramRun directory = runCheck({"folder.bmp"});
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.errors, "huespiral-check: folder.bmp: is a directory, not a picture\n");
}

TEST(CheckProgram, ReportsEveryFileAndExitsWithTheWorstStatus) {
    TemporaryWorkingFolder folder;
    {
        // A 2 x 2 picture of 2-level colours passes; repeated black fails.
        const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        writeFileBytes("good.bmp", encodeBmp(colours, 2, 2));
        writeFileBytes("black.bmp", encodeBmp(Bytes(12, 0), 2, 2));
        writeFileBytes("broken.bmp", Bytes{'B', 'M', 0});
    }
    const std::string good = "good.bmp: 2 x 2, 4 distinct colours: every pixel a different palette colour\n";
    // The bottom row is stored first, so the second pixel read is column 1, row 1. It is the first
    // repeat, and reading ends after 2 of the 4 pixels.
    const std::string black =
        "black.bmp: 2 x 2, 1 distinct colour: FAILS: the pixel at column 1, row 1 repeats a colour used before: "
        "rgb(0, 0, 0); read no further, 2 of 4 pixels read\n";

    // The good picture comes twice on purpose: colours remembered from one file to the next would
    // make its second check fail.
    const ProgramRun failing = runCheck({"good.bmp", "black.bmp", "good.bmp"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, good + black + good);

    // The unreadable file comes first, to show that the later ones are still judged, and that
    // status 2 outranks the 1 of the black picture.
    const ProgramRun broken = runCheck({"broken.bmp", "good.bmp", "black.bmp"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.out, good + black);
    EXPECT_EQ(broken.errors,
              "huespiral-check: broken.bmp: truncated: the file is 3 bytes, too short to give the size of its header "
              "(18 bytes needed)\n");
}

TEST(CheckProgram, JudgesSnapshotsWithUnfinished) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    std::vector<std::string> snapshots{"--unfinished"};
    for (int i = 0; i <= 9; ++i) {
        snapshots.push_back("images/0" + std::to_string(i) + ".bmp");
    }
    const ProgramRun all = runCheck(snapshots);
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(all.errors, "");
    std::istringstream lines(all.out);
    std::string line;
    // The checks in the loop would all hold for empty output, so the lines are counted too: one
    // for each of the ten snapshots.
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(" painted pixels, "), std::string::npos);
        EXPECT_NE(line.find(": every painted pixel a different palette colour"), std::string::npos);
        ++seen;
    }
    EXPECT_EQ(seen, 10u);
    // The finished picture's one black pixel counts as not painted.
    EXPECT_NE(all.out.find("images/09.bmp: 64 x 64, 4095 painted pixels, 4095 distinct colours: every painted "
                           "pixel a different palette colour\n"),
              std::string::npos)
        << all.out;

    // A painted pixel copied over an unpainted one.
    Bytes snapshot = readFileBytes("images/03.bmp");
    // Both searches step by 3 bytes from the end of the header, which fits because 192-byte rows
    // have no padding. They stop only at a match, so the snapshot must hold at least one painted
    // and one black pixel.
    std::size_t painted = BmpHeaderSize;
    while (snapshot[painted] == 0 && snapshot[painted + 1] == 0 && snapshot[painted + 2] == 0) {
        painted += 3;
    }
    std::size_t unpainted = BmpHeaderSize;
    while (snapshot[unpainted] != 0 || snapshot[unpainted + 1] != 0 || snapshot[unpainted + 2] != 0) {
        unpainted += 3;
    }
    std::copy_n(snapshot.begin() + static_cast<std::ptrdiff_t>(painted), 3,
                snapshot.begin() + static_cast<std::ptrdiff_t>(unpainted));
    writeFileBytes("copied.bmp", snapshot);
    // The copied colour now stands at two painted pixels, which is a failure even with
    // --unfinished. Which of the two is reported depends on where the painting put them, so the
    // position is not compared.
    const ProgramRun copied = runCheck({"--unfinished", "copied.bmp"});
    EXPECT_EQ(copied.status, 1);
    EXPECT_NE(copied.out.find("repeats a colour used before"), std::string::npos) << copied.out;
}

TEST(CheckProgram, OptionsComeAnywhereBeforeTheEndOfOptions) {
    TemporaryWorkingFolder folder;
    const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    writeFileBytes("good.bmp", encodeBmp(colours, 2, 2));
    writeFileBytes("-dash.bmp", encodeBmp(colours, 2, 2));
    const std::string usage = "usage: huespiral-check [--unfinished | --origin [--replay]] [--] PICTURE...\n";
    const std::string good = ": 2 x 2, 4 distinct colours: every pixel a different palette colour\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string errors;
    };
    // An option counts for the whole run wherever it stands: "good.bmp --unfinished" judges the
    // file before it as unfinished too, and its 4 pixels, one of them black, count as 3 painted.
    // Arguments are examined before any picture is checked, which is why an unknown option after
    // good.bmp leaves standard output empty. With no picture named, the usage text is the whole
    // answer.
    const Case cases[] = {
        {{"--unfinished", "good.bmp"},
         0,
         "good.bmp: 2 x 2, 3 painted pixels, 3 distinct colours: every painted pixel a different palette colour\n",
         ""},
        {{"--", "-dash.bmp"}, 0, "-dash.bmp" + good, ""},
        {{"--", "--unfinished"}, 2, "", "huespiral-check: --unfinished: cannot open: No such file or directory\n"},
        // Options anywhere until "--", as GNU tools take them.
        {{"good.bmp", "--unfinished"},
         0,
         "good.bmp: 2 x 2, 3 painted pixels, 3 distinct colours: every painted pixel a different palette colour\n",
         ""},
        {{"good.bmp", "--", "--unfinished"},
         2,
         "good.bmp" + good,
         "huespiral-check: --unfinished: cannot open: No such file or directory\n"},
        {{"good.bmp", "--finished"}, 2, "", "huespiral-check: unknown option --finished\n" + usage},
        {{"--finished", "good.bmp"}, 2, "", "huespiral-check: unknown option --finished\n" + usage},
        {{"-dash.bmp"}, 2, "", "huespiral-check: unknown option -dash.bmp\n" + usage},
        {{"--unfinished"}, 2, "", usage},
        {{"--"}, 2, "", usage},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments) {
            trace += argument + " ";
        }
        SCOPED_TRACE(trace);
        const ProgramRun run = runCheck(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.errors, c.errors);
    }
    // Help goes to standard output with status 0, unlike the usage text after a mistake, and the
    // picture named beside it is not checked.
    const ProgramRun help = runCheck({"--help", "good.bmp"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage + "\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--unfinished"), std::string::npos);
    EXPECT_NE(help.out.find(std::string(ReadableFormats) + ".\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.errors, "");
    const ProgramRun shortHelp = runCheck({"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);

    const ProgramRun version = runCheck({"--version", "good.bmp"});
    EXPECT_EQ(version.status, 0);
    // HUESPIRAL_VERSION has to be a string literal: the compiler joins it to the literals on
    // either side.
    EXPECT_EQ(version.out, "huespiral-check " HUESPIRAL_VERSION "\n");
    EXPECT_EQ(version.errors, "");
}

TEST(CheckProgram, ReadsPathsThatAreStreamsAsStreams) {
    // A FIFO, /dev/stdin, a process substitution and a character device are
    // read as standard input is; the same bytes, the same verdict.
    TemporaryWorkingFolder folder;
    ASSERT_EQ(::mkfifo("fifo.bmp", 0600), 0) << std::strerror(errno);
    writeFileBytes("good.bmp", encodeBmp(Bytes{0, 0, 0, 255, 255, 255}, 2, 1));
    const std::string verdict = ": 2 x 1, 2 distinct colours: every pixel a different palette colour\n";
    struct Case {
        const char* name;
        std::string script; // run by bash, the checker as "$0"
        int status;
        std::string out;
        std::string errors;
    };
    // Opening a FIFO for writing waits for a reader, so its `cat` must run in the background or
    // the checker would never start. The descriptor number in a process substitution's path is
    // bash's choice, and sed replaces it with a fixed word.
    const Case cases[] = {
        {"a FIFO with its writer", "cat good.bmp > fifo.bmp & \"$0\" fifo.bmp", 0, "fifo.bmp" + verdict, ""},
        {"/dev/stdin", "\"$0\" /dev/stdin < good.bmp", 0, "/dev/stdin" + verdict, ""},
        {"/dev/stdin from a pipe", "cat good.bmp | \"$0\" /dev/stdin", 0, "/dev/stdin" + verdict, ""},
        {"a process substitution", "\"$0\" <(cat good.bmp) | sed 's|^/dev/fd/[0-9]*|substituted|'", 0,
         "substituted" + verdict, ""},
        {"a character device", "\"$0\" /dev/null", 2, "",
         "huespiral-check: /dev/null: empty file: " + std::string(ReadableFormats) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessPlan plan;
        // The first argument after a -c script becomes "$0", so the checker's path needs no
        // quoting inside the script. With pipefail a failing checker is not hidden by a sed that
        // succeeds. Bash is needed because plain sh need not know <( ).
        plan.arguments = {"/bin/bash", "-c", "set -o pipefail; " + c.script, HUESPIRAL_CHECK_PROGRAM};
        plan.timeLimit = std::chrono::seconds(10);
        const ProcessResult run = runProcess(plan);
        ASSERT_TRUE(run.started) << run.setupFailure;
        EXPECT_EQ(run.exitCode(), c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.errors);
    }
}

TEST(CheckProgram, UsageWithoutArguments) {
    TemporaryWorkingFolder folder;
    // Without arguments the program does not fall back to standard input; that takes an explicit
    // dash.
    const ProgramRun run = runCheck({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.errors, "usage: huespiral-check [--unfinished | --origin [--replay]] [--] PICTURE...\n");
}

TEST(CheckProgram, VerdictLostOnAFullOutputIsNoSuccess) {
    TemporaryWorkingFolder folder;
    writeFileBytes("good.bmp", encodeBmp(Bytes{0, 0, 0, 255, 255, 255}, 2, 1));
    const ProgramRun run = runCheck({"good.bmp"}, [](ProcessPlan& plan) {
        // Writes to /dev/full fail as on a full disk. A short line can wait in a buffer until it
        // is flushed, so the program has to notice a failure that late as well, or it would exit
        // with 0 for a verdict nobody received.
        plan.out = Stream::File;
        plan.outPath = "/dev/full";
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "huespiral-check: cannot write to standard output\n");
}

TEST(CheckProgram, ReadsStandardInputForADash) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const Bytes finished = readFileBytes("images/09.bmp");
    const DecodedPictureResult read = decodePicture(finished);
    ASSERT_TRUE(read.read) << read.error;
    // The PNG is made from the same painted pixels as the BMP, so one expected line serves both.
    const Bytes png = pngOf(64, 64, SPNG_COLOR_TYPE_TRUECOLOR, 8, pngSamples(read.image.pixels, 64, 64, 3, false));
    const std::string passes =
        "(standard input): 64 x 64, 4096 distinct colours: every pixel a different palette colour\n";
    struct Case {
        const char* name;
        std::function<void(ProcessPlan&)> input;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string errors;
    };
    const Case cases[] = {
        {"a PNG through a pipe",
         [&](ProcessPlan& plan) {
             plan.in = Stream::Captured;
             plan.input.assign(png.begin(), png.end());
         },
         {"-"},
         0,
         passes,
         ""},
        {"a BMP file as standard input, after \"--\" too",
         [](ProcessPlan& plan) {
             plan.in = Stream::File;
             plan.inPath = "images/09.bmp";
         },
         {"--", "-"},
         0,
         passes,
         ""},
        // Read once: the second dash finds standard input at its end.
        {"twice",
         [](ProcessPlan& plan) {
             plan.in = Stream::File;
             plan.inPath = "images/09.bmp";
         },
         {"-", "-"},
         2,
         passes,
         "huespiral-check: (standard input): empty file: " + std::string(ReadableFormats) + "\n"},
        {"a cut PNG",
         [&](ProcessPlan& plan) {
             plan.in = Stream::Captured;
             // Only the last two bytes are gone, part of the end chunk's checksum. Every pixel is
             // still there, yet the file is refused and no passing verdict is printed.
             plan.input.assign(png.begin(), png.end() - 2);
         },
         {"-"},
         2,
         "",
         "huespiral-check: (standard input): truncated: the file ends inside its end chunk\n"},
        {"closed",
         [](ProcessPlan& plan) { plan.in = Stream::Closed; },
         {"-"},
         2,
         "",
         "huespiral-check: (standard input): cannot read: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runCheck(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.errors, c.errors);
    }
}

TEST(CheckProgram, FailsPicturesOfMorePixelsThanAnyPaletteWithoutDecodingThem) {
    // Valid pictures that cannot pass, whatever their form: a verdict, exit 1.
    TemporaryWorkingFolder folder;
    // Starts as a valid 1 x 1 file whose width and height are then overwritten: 4097 x 4096 =
    // 16,781,312 pixels, 4,096 more than the 2^24 colours there are.
    Bytes bmp = bmpOf({}, 1, 1, Bytes{1, 2, 3});
    putU32(bmp, 18, 4097);
    putU32(bmp, 22, 4096);
    // Filled up with zeros to its full length, so the file is not truncated and the number of
    // pixels is the reason it fails.
    bmp.resize(bmpFileSize(4097, 4096));
    writeFileBytes("large.bmp", bmp);
    // At one bit a pixel, a row of 4097 pixels takes 513 bytes: 512 full ones and one for the last
    // pixel.
    writeFileBytes("large.png", pngOf(4097, 4096, SPNG_COLOR_TYPE_GRAYSCALE, 1, Bytes(513 * 4096, 0)));
    const ProgramRun run = runCheck({"large.bmp", "large.png"});
    EXPECT_EQ(run.status, 1);
    const std::string verdict =
        ": 4097 x 4096: FAILS: 4097 x 4096 is 16781312 pixels, more than the 16777216 "
        "colours of the largest palette: not decoded\n";
    EXPECT_EQ(run.out, "large.bmp" + verdict + "large.png" + verdict);
    EXPECT_EQ(run.errors, "");
}

TEST(CheckProgram, RunningOutOfMemoryIsALineAndTheNextFileIsStillChecked) {
    if (HUESPIRAL_UNDER_SANITIZER) {
        GTEST_SKIP() << "the sanitizers reserve far more address space than the limits set here";
    }
    TemporaryWorkingFolder folder;
    // Two rows of 4,000,000 grey pixels: the reader holds both, megabytes
    // more than a small picture needs, before the first pixel decides.
    writeFileBytes("between.png", pngOf(4'000'000, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, Bytes(8'000'000, 0)));
    const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    writeFileBytes("small.bmp", encodeBmp(colours, 2, 2));
    const std::string small = "small.bmp: 2 x 2, 4 distinct colours: every pixel a different palette colour\n";

    // From the smallest address space the program starts in, through its
    // first megabyte in small steps and then a megabyte at a time: every run
    // ends in verdicts or out-of-memory lines, never in an abort, and some
    // limit is too small for the table but not for the next file.
    auto underLimit = [](rlim_t bytes) {
        return runCheck({"between.png", "small.bmp"}, [bytes](ProcessPlan& plan) {
            plan.limits = {{RLIMIT_AS, bytes}};
        });
    };
    constexpr rlim_t Megabyte = rlim_t{1} << 20;
    // 16 KiB, so 64 fine steps make a megabyte.
    constexpr rlim_t Fine = rlim_t{16} << 10;
    auto starts = [](rlim_t bytes) {
        // Status 2 is the usage error, so it shows that the program was loaded and reached its own
        // code under this limit.
        return runCheck({}, [bytes](ProcessPlan& plan) { plan.limits = {{RLIMIT_AS, bytes}}; }).status == 2;
    };
    // Finds the smallest workable limit in two passes: up by whole megabytes until the program
    // starts, then down by 16 KiB while it still does. If it needed 5.5 MiB, the first pass would
    // stop at 6 MiB and the second would take 32 steps down.
    rlim_t start = 2 * Megabyte;
    while (start < 64 * Megabyte && !starts(start)) {
        start += Megabyte;
    }
    // The first condition keeps the unsigned subtraction from wrapping below zero.
    while (start > Fine && starts(start - Fine)) {
        start -= Fine;
    }
    std::vector<rlim_t> limits;
    // 64 limits in the first megabyte, then 24 more a megabyte apart: 88 runs in all.
    for (rlim_t limit = start; limit < start + Megabyte; limit += Fine) {
        limits.push_back(limit);
    }
    for (int step = 1; step <= 24; ++step) {
        limits.push_back(start + static_cast<rlim_t>(step) * Megabyte);
    }
    bool tableRefusedAlone = false;
    for (const rlim_t limit : limits) {
        SCOPED_TRACE(std::to_string(limit >> 10) + " KiB of address space");
        const ProgramRun run = underLimit(limit);
        // Status 0 is not acceptable either, since the all-black between.png cannot pass. A
        // process ended by a signal, as abort does, gives -1 and stops the test here.
        ASSERT_TRUE(run.status == 1 || run.status == 2) << run.out << run.errors;
        std::istringstream errors(run.errors);
        for (std::string line; std::getline(errors, line);) {
            // The last: too little room left to check anything at all.
            EXPECT_TRUE(line == "huespiral-check: between.png: out of memory" ||
                        line == "huespiral-check: small.bmp: out of memory" || line == "huespiral-check: out of memory")
                << line;
        }
        // Set once some limit refuses the large picture and still lets the small one pass, with
        // nothing else printed. That shows the program carries on after a failed allocation.
        tableRefusedAlone =
            tableRefusedAlone || (run.errors == "huespiral-check: between.png: out of memory\n" && run.out == small);
    }
    EXPECT_TRUE(tableRefusedAlone);
    // The control run: without a limit between.png fails for its repeated black, which gives
    // status 1 and no error line, so the out-of-memory lines above come from the limits alone.
    const ProgramRun unlimited = underLimit(RLIM_INFINITY);
    EXPECT_EQ(unlimited.status, 1);
    EXPECT_EQ(unlimited.errors, "");
}

} // namespace
} // namespace huespiral
