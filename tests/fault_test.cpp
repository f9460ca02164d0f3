// The real program under bad conditions: each case runs huespiral in a fresh
// folder, with the condition set up in the child between fork and exec, and
// checks standard output, standard error, every file left and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/bmp.h"
#include "picture/bmp_reader.h"
#include "picture/picture_check.h"
#include "process_runner.h"
#include "run/progress.h"
#include "run/snapshots.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define HUESPIRAL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUESPIRAL_UNDER_ASAN 1
#endif
#endif

namespace huespiral {
namespace {

namespace fs = std::filesystem;

constexpr uid_t UnprivilegedId = 65534;                                   // the conventional "nobody" user and group
const std::size_t PictureFileSize = bmpFileSize(ImageWidth, ImageHeight); // bytes of one snapshot
// The console lines up to the empty line before the progress lines, and the first of them.
const std::string RunHead = consoleHeader(ProgramSize);
const std::string SizeLine = RunHead.substr(0, RunHead.find('\n') + 1);

// The snapshot numbers of a complete run at the program's size: one for
// each threshold the loop passes (ten on large canvases, fewer below 1,011
// pixels), then the finished picture.
std::vector<int> snapshotsOfARun() {
    SnapshotSchedule schedule;
    std::vector<int> numbers;
    for (std::uint32_t step = 0; step < PixelCount - SeedPixelCount; ++step) {
        if (snapshotDue(schedule, progressPercent(step, ProgramSize))) {
            numbers.push_back(static_cast<int>(numbers.size()));
        }
    }
    numbers.push_back(static_cast<int>(numbers.size()));
    return numbers;
}

const std::vector<int> AllSnapshots = snapshotsOfARun();
const int FinishedSnapshot = AllSnapshots.back();
// A snapshot in the middle of the run, where there is one.
const int MiddleSnapshot = std::min(3, FinishedSnapshot);

std::vector<int> allSnapshotsBut(int left) {
    std::vector<int> numbers;
    std::copy_if(AllSnapshots.begin(), AllSnapshots.end(), std::back_inserter(numbers),
                 [&](int number) { return number != left; });
    return numbers;
}

enum class Console {
    Pipes,             // standard output and error are pipes, both read to the end
    ReaderLeavesEarly, // like `huespiral | head -n 1`: the output pipe closes after the first line
    OutputDeviceFull,  // standard output is /dev/full
    OutputClosed,      // fd 1 closed
    AllClosed,         // fds 0, 1 and 2 closed
};

enum class OutputCheck {
    WholeRun,    // every line of a complete run
    HeadPrefix,  // a prefix of the lines before the progress lines
    NotCaptured, // standard output goes nowhere the test can read
};

struct ChildPlan {
    Console console = Console::Pipes;
    rlim_t fileSizeLimit = RLIM_INFINITY;     // bytes
    rlim_t addressSpaceLimit = RLIM_INFINITY; // bytes
    bool unprivileged = false;                // switch to UnprivilegedId before exec
    bool staleTemporaryNames = false;         // leave StaleNames in images/ under the child's own pid
};

// The temporary names that runs killed earlier with the same process id
// would have left for each snapshot: older versions counted 0 to 100, this
// one takes 16 random hex digits.
constexpr int StaleNamesPerForm = 101;

std::string staleName(int snapshot, pid_t pid, int index, bool newForm) {
    char name[96];
    if (newForm) {
        std::snprintf(name, sizeof name, "images/0%d.bmp.partial-%d-%016x", snapshot, static_cast<int>(pid),
                      static_cast<unsigned>(index));
    } else {
        std::snprintf(name, sizeof name, "images/0%d.bmp.partial-%d-%d", snapshot, static_cast<int>(pid), index);
    }
    return name;
}

// Makes the stale names in the child, under its own process id, just
// before exec: only system calls.
bool makeStaleNames() {
    for (int snapshot = 0; snapshot < 10; ++snapshot) {
        for (int index = 0; index < 2 * StaleNamesPerForm; ++index) {
            const std::string name =
                staleName(snapshot, ::getpid(), index % StaleNamesPerForm, index >= StaleNamesPerForm);
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::close(fd) != 0) {
                return false;
            }
        }
    }
    return true;
}

// One run of the program in the current working folder; watch, when given,
// is called with its process id once it runs, before its output is read.
ProcessResult runProgram(const ChildPlan& plan, const std::function<void(pid_t)>& watch = {}) {
    ProcessPlan process;
    process.arguments = {HUESPIRAL_PROGRAM};
    // The build folder may lie where the unprivileged user cannot reach it
    // (below /root, say), so that user runs a copy from a folder of its own.
    std::string copyFolder;
    if (plan.unprivileged) {
        std::string pattern = (fs::temp_directory_path() / "huespiral-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            copyFolder = pattern;
            const fs::path copy = fs::path(copyFolder) / "huespiral";
            std::error_code error;
            fs::copy_file(HUESPIRAL_PROGRAM, copy, error);
            fs::permissions(copyFolder,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            error);
            process.arguments = {copy.string()};
        }
    }
    switch (plan.console) {
    case Console::Pipes: break;
    case Console::ReaderLeavesEarly: process.outClosesAfterFirstLine = true; break;
    case Console::OutputDeviceFull:
        process.out = Stream::File;
        process.outPath = "/dev/full";
        break;
    case Console::OutputClosed: process.out = Stream::Closed; break;
    case Console::AllClosed: process.in = process.out = process.err = Stream::Closed; break;
    }
    process.limits = {{RLIMIT_FSIZE, plan.fileSizeLimit}, {RLIMIT_AS, plan.addressSpaceLimit}};
    process.beforeExec = [&plan] {
        if (plan.unprivileged &&
            (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedId) != 0 || ::setuid(UnprivilegedId) != 0)) {
            return false;
        }
        return !plan.staleTemporaryNames || makeStaleNames();
    };
    process.watch = watch;
    const ProcessResult result = runProcess(process);
    if (!copyFolder.empty()) {
        std::error_code error;
        fs::remove_all(copyFolder, error);
    }
    EXPECT_FALSE(result.timedOut) << "still running after " << process.timeLimit.count() << " ms: killed";
    return result;
}

// Takes a number with one digit after the point, as the console prints it,
// from the front of text.
bool takeTenths(std::string_view& text, std::size_t maxWholeDigits) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        ++digits;
    }
    if (digits == 0 || digits > maxWholeDigits || digits + 2 > text.size() || text[digits] != '.' ||
        std::isdigit(static_cast<unsigned char>(text[digits + 1])) == 0) {
        return false;
    }
    text.remove_prefix(digits + 2);
    return true;
}

bool takeText(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) {
        return false;
    }
    text.remove_prefix(expected.size());
    return true;
}

bool isProgressLine(std::string_view line) {
    return takeTenths(line, 3) && takeText(line, "%  ") && takeTenths(line, 3) && takeText(line, "% randomed  ") &&
           takeTenths(line, 3) && line == "% acceptable";
}

// How the progress line of the last step begins: "100.0%  " on large
// canvases, less on small ones, where the last step is further from the end.
std::string lastPercent() {
    std::ostringstream line;
    printProgressLine(line, progressPercent(PixelCount - SeedPixelCount - 1, ProgramSize), RunCounters{1, 0, 0, 0});
    return line.str().substr(0, line.str().find('%') + 3);
}

// The whole console output of a complete run: the exact lines, and the shape
// of the progress lines and of the time-taken value, which follow the clock.
bool isWholeRunOutput(const std::string& out) {
    std::string_view rest = out;
    if (!takeText(rest, RunHead) || !rest.ends_with('\n')) {
        return false;
    }
    std::vector<std::string_view> lines;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() < 3 || !lines[lines.size() - 3].starts_with(lastPercent()) || !lines[lines.size() - 2].empty()) {
        return false;
    }
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (!isProgressLine(lines[i])) {
            return false;
        }
    }
    std::string_view last = lines.back();
    return takeText(last, "Time taken: ") && takeTenths(last, 9) && last == " seconds";
}

std::vector<std::uint8_t> pictureHeader() {
    const std::vector<std::uint8_t> black(std::size_t{PixelCount} * 3, 0);
    std::vector<std::uint8_t> file = encodeBmp(black, ImageWidth, ImageHeight);
    file.resize(BmpHeaderSize);
    return file;
}

// A complete snapshot: the exact size and header, and every painted pixel a
// different colour of the palette; for the finished picture every pixel.
void expectIntactPicture(const std::string& name, bool finished) {
    SCOPED_TRACE(name);
    static const std::vector<std::uint8_t> header = pictureHeader();
    const std::vector<std::uint8_t> bytes = readFileBytes(name);
    ASSERT_EQ(bytes.size(), PictureFileSize);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin())) << "header differs";
    const DecodedPictureResult read = decodePicture(bytes);
    ASSERT_TRUE(read.read) << read.error;
    // Unpainted pixels are black, as one painted pixel may be.
    const PictureVerdict verdict = checkPicture(read.image, CheckOptions{!finished});
    EXPECT_TRUE(verdict.passes) << verdict.failure;
    if (finished) {
        EXPECT_EQ(verdict.distinctColours, PixelCount);
    }
}

// What a case expects at a path below the working folder.
struct Expected {
    enum Kind { Folder, Snapshot, FinishedPicture, Bytes } kind = Folder;
    std::string bytes; // Bytes: the exact content
};
using Listing = std::map<std::string, Expected>;

std::string snapshotName(int number) { return snapshotFileName(static_cast<std::uint32_t>(number)); }

// images/ as a folder holding the snapshots whose numbers are given.
Listing snapshots(const std::vector<int>& numbers) {
    Listing listing{{"images", {Expected::Folder, {}}}};
    for (const int number : numbers) {
        listing[snapshotName(number)] = {number == FinishedSnapshot ? Expected::FinishedPicture : Expected::Snapshot,
                                         {}};
    }
    return listing;
}

Listing withEntries(Listing listing, const Listing& more) {
    listing.insert(more.begin(), more.end());
    return listing;
}

// The numbers of the snapshots in images/ from the first up to the first
// one missing; expectListing then shows that no later one is there.
std::vector<int> snapshotsFromTheFirst() {
    std::vector<int> numbers;
    while (numbers.size() < AllSnapshots.size() && fs::exists(snapshotName(static_cast<int>(numbers.size())))) {
        numbers.push_back(static_cast<int>(numbers.size()));
    }
    return numbers;
}

// One stderr line per snapshot number given, each with the same reason.
std::string notWritten(const std::vector<int>& numbers, const std::string& action, int code) {
    std::string lines;
    for (const int number : numbers) {
        lines += "huespiral: " + snapshotName(number) + " not written: " + action + ": " + std::strerror(code) + "\n";
    }
    return lines;
}

// Every entry below the working folder: no stray temporary or partial file,
// nothing missing, each picture whole, each prepared file untouched.
void expectListing(const Listing& expected) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        found.push_back(entry.path().lexically_relative(".").generic_string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> wanted;
    for (const auto& [name, entry] : expected) {
        wanted.push_back(name);
    }
    EXPECT_EQ(found, wanted);
    for (const auto& [name, entry] : expected) {
        if (!fs::exists(name)) {
            continue;
        }
        switch (entry.kind) {
        case Expected::Folder: EXPECT_TRUE(fs::is_directory(name)) << name; break;
        case Expected::Snapshot: expectIntactPicture(name, false); break;
        case Expected::FinishedPicture: expectIntactPicture(name, true); break;
        case Expected::Bytes: {
            EXPECT_EQ(readFileText(name), entry.bytes) << name;
            break;
        }
        }
    }
}

struct FaultCase {
    const char* name;
    std::function<void()> prepare; // sets up the working folder
    ChildPlan plan;
    OutputCheck output;
    std::string errors; // standard error, byte for byte
    int exitStatus;
    Listing files; // everything left below the working folder
};

void expectOutcome(const FaultCase& fault, const ProcessResult& outcome) {
    ASSERT_TRUE(outcome.started) << outcome.setupFailure;
    ASSERT_TRUE(WIFEXITED(outcome.waitStatus))
        << "ended by signal " << (WIFSIGNALED(outcome.waitStatus) ? WTERMSIG(outcome.waitStatus) : 0);
    EXPECT_EQ(WEXITSTATUS(outcome.waitStatus), fault.exitStatus);
    switch (fault.output) {
    case OutputCheck::WholeRun: EXPECT_TRUE(isWholeRunOutput(outcome.out)) << outcome.out; break;
    case OutputCheck::HeadPrefix:
        // A small canvas's run can be done before the reader leaves: what it
        // read then goes on past the head.
        EXPECT_TRUE(RunHead.starts_with(outcome.out) ||
                    (fault.plan.console == Console::ReaderLeavesEarly && outcome.out.starts_with(RunHead)))
            << outcome.out;
        if (fault.plan.console == Console::ReaderLeavesEarly) {
            EXPECT_TRUE(outcome.out.starts_with(SizeLine)) << outcome.out;
        }
        break;
    case OutputCheck::NotCaptured: EXPECT_EQ(outcome.out, ""); break;
    }
    EXPECT_EQ(outcome.err, fault.errors);
    expectListing(fault.files);
}

void runCases(const std::vector<FaultCase>& cases) {
    for (const FaultCase& fault : cases) {
        SCOPED_TRACE(fault.name);
        TemporaryWorkingFolder folder;
        fault.prepare();
        expectOutcome(fault, runProgram(fault.plan));
    }
}

void makeImages() { fs::create_directory("images"); }

TEST(FaultRun, BrokenConsoleNeitherStopsTheRunNorReachesAPicture) {
    const std::vector<FaultCase> cases{
        {"standard output pipe closed after the first line",
         makeImages,
         {Console::ReaderLeavesEarly},
         OutputCheck::HeadPrefix,
         "",
         0,
         snapshots(AllSnapshots)},
        {"standard output on a full device",
         makeImages,
         {Console::OutputDeviceFull},
         OutputCheck::NotCaptured,
         "",
         0,
         snapshots(AllSnapshots)},
        {"standard output closed",
         makeImages,
         {Console::OutputClosed},
         OutputCheck::NotCaptured,
         "",
         0,
         snapshots(AllSnapshots)},
        {"all three standard streams closed, one snapshot failing",
         [] {
             makeImages();
             fs::create_directory(snapshotName(MiddleSnapshot));
         },
         {Console::AllClosed},
         OutputCheck::NotCaptured,
         "",
         1,
         withEntries(snapshots(allSnapshotsBut(MiddleSnapshot)),
                     {{snapshotName(MiddleSnapshot), {Expected::Folder, {}}}})},
    };
    runCases(cases);
}

// A lost picture shows in a line and in the exit status, 1, where something
// named images exists; with nothing of that name no pictures were asked for:
// no line, and status 0.
TEST(FaultRun, UnwritableSnapshotIsReportedAndTheRunCompletes) {
    const std::vector<FaultCase> cases{
        {"no images folder", [] {}, {}, OutputCheck::WholeRun, "", 0, {}},
        {"images is a file",
         [] { writeFileText("images", "not a folder"); },
         {},
         OutputCheck::WholeRun,
         notWritten(AllSnapshots, "cannot create", ENOTDIR),
         1,
         {{"images", {Expected::Bytes, "not a folder"}}}},
        {"a snapshot's name taken by a folder",
         [] {
             makeImages();
             fs::create_directory(snapshotName(MiddleSnapshot));
             writeFileText(snapshotName(MiddleSnapshot) + "/kept", "older content");
         },
         {},
         OutputCheck::WholeRun,
         notWritten({MiddleSnapshot}, "cannot replace", EISDIR),
         1,
         withEntries(snapshots(allSnapshotsBut(MiddleSnapshot)),
                     {{snapshotName(MiddleSnapshot), {Expected::Folder, {}}},
                      {snapshotName(MiddleSnapshot) + "/kept", {Expected::Bytes, "older content"}}})},
        {"file size limit below one picture",
         makeImages,
         {Console::Pipes, PictureFileSize - 1},
         OutputCheck::WholeRun,
         notWritten(AllSnapshots, "cannot write", EFBIG),
         1,
         snapshots({})},
    };
    runCases(cases);
}

TEST(FaultRun, ReadOnlyImagesFolderIsReportedAndTheRunCompletes) {
    // Root writes into a read-only folder regardless, so as root the program
    // runs as an unprivileged user that can enter the folder but not write.
    const bool asRoot = ::geteuid() == 0;
    const FaultCase fault{"read-only images folder",
                          [] {
                              makeImages();
                              fs::permissions(".", fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec);
                              fs::permissions("images", fs::perms::owner_read | fs::perms::owner_exec |
                                                            fs::perms::group_read | fs::perms::group_exec |
                                                            fs::perms::others_read | fs::perms::others_exec);
                          },
                          {Console::Pipes, RLIM_INFINITY, RLIM_INFINITY, asRoot},
                          OutputCheck::WholeRun,
                          notWritten(AllSnapshots, "cannot create", EACCES),
                          1,
                          snapshots({})};
    TemporaryWorkingFolder folder;
    fault.prepare();
    const ProcessResult outcome = runProgram(fault.plan);
    if (asRoot && !outcome.started) {
        GTEST_SKIP() << "running as root, and the program cannot be started as uid/gid " << UnprivilegedId << " ("
                     << outcome.setupFailure << "), so a read-only folder cannot be made real";
    }
    expectOutcome(fault, outcome);
}

// How far the program has written a picture file it holds open, without a
// name (shown in /proc as "images/#INODE (deleted)") or under a temporary
// name; -1 when it holds none.
long long picturePosition(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (fs::directory_iterator entry(process + "/fd", error), end; !error && entry != end; entry.increment(error)) {
        const std::string target = fs::read_symlink(entry->path(), error).string();
        const bool unnamed = target.find("/images/#") != std::string::npos && target.ends_with(" (deleted)");
        if (error || (!unnamed && target.find(".bmp.partial-") == std::string::npos)) {
            continue;
        }
        std::ifstream info(process + "/fdinfo/" + entry->path().filename().string());
        std::string field;
        long long position = -1;
        while (info >> field) {
            if (field == "pos:" && info >> position) {
                return position;
            }
        }
    }
    return -1;
}

// Whether a watcher polling /proc can count on catching the program's
// pictures partly written: they are written in blocks of up to 64 KiB, and
// one of eight blocks or more (at 512 x 512 the header and thirteen blocks
// of rows) takes long enough; smaller ones are written in a few hundred
// microseconds or less.
const bool PicturesWrittenInSeveralBlocks = PictureFileSize >= 8 * 64 * 1024;

// Watches the program until, with `earlier` snapshots written, it has the
// next one open and not yet complete, stops it to make sure, and then sends
// `signal`; with `anyMoment`, sends it as soon as `earlier` snapshots are
// written. Returns false when the run ended without being caught.
bool signalMidWrite(pid_t pid, int signal, int earlier, bool anyMoment) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return false;
        }
        if (earlier > 0 && !fs::exists(snapshotName(earlier - 1))) {
            continue;
        }
        if (anyMoment) {
            return ::kill(pid, signal) == 0;
        }
        const long long position = picturePosition(pid);
        if (position < 0 || position >= static_cast<long long>(PictureFileSize)) {
            continue;
        }
        ::kill(pid, SIGSTOP);
        info = {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
            info.si_code != CLD_STOPPED) {
            return false;
        }
        const long long stopped = picturePosition(pid);
        // The snapshot after `earlier` ones, not a later one the watcher was too slow for.
        const bool caught =
            stopped >= 0 && stopped < static_cast<long long>(PictureFileSize) && !fs::exists(snapshotName(earlier));
        if (caught) {
            ::kill(pid, signal);
        }
        ::kill(pid, SIGCONT);
        if (caught || fs::exists(snapshotName(earlier))) {
            return caught;
        }
    }
}

// A signal while a snapshot is partly written: the run ends by that signal,
// the snapshots before it stay whole, and no partial file or temporary name
// is left, even after SIGKILL. Where pictures are too small to be caught
// partly written, the signal comes at any moment after the earlier
// snapshots, with the same outcome.
TEST(FaultRun, SignalMidWriteLeavesOnlyWholeSnapshots) {
    {
        TemporaryWorkingFolder probe;
        if (!unnamedFilesOffered()) {
            GTEST_SKIP() << "the file system of " << probe.path << " offers no files without a name";
        }
    }
    struct Case {
        const char* name;
        int signal;
        int earlier; // snapshots written before the one interrupted
    };
    const Case cases[] = {
        {"SIGKILL during the first snapshot", SIGKILL, 0},
        {"SIGKILL during the sixth", SIGKILL, 5},
        {"SIGINT during the third", SIGINT, 2},
        {"SIGTERM during the fifth", SIGTERM, 4},
        {"SIGHUP during the eighth", SIGHUP, 7},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        // Small canvases have fewer snapshots: the last one then stands in.
        const Case c{given.name, given.signal, std::min(given.earlier, FinishedSnapshot)};
        // A write lasts about a millisecond, so a run may end before the
        // watcher catches one; a few runs are enough.
        bool caught = false;
        for (int run = 0; run < 50 && !caught; ++run) {
            TemporaryWorkingFolder folder;
            makeImages();
            const ProcessResult outcome = runProgram({}, [&](pid_t pid) {
                caught = signalMidWrite(pid, c.signal, c.earlier, !PicturesWrittenInSeveralBlocks);
            });
            if (!PicturesWrittenInSeveralBlocks && WIFEXITED(outcome.waitStatus)) {
                caught = false; // the run was over before the signal came
            }
            if (!caught) {
                continue;
            }
            ASSERT_TRUE(outcome.started) << outcome.setupFailure;
            ASSERT_TRUE(WIFSIGNALED(outcome.waitStatus)) << "exited with status " << WEXITSTATUS(outcome.waitStatus);
            EXPECT_EQ(WTERMSIG(outcome.waitStatus), c.signal);
            EXPECT_EQ(outcome.err, "");
            const std::vector<int> whole = snapshotsFromTheFirst();
            EXPECT_GE(whole.size(), static_cast<std::size_t>(c.earlier));
            if (PicturesWrittenInSeveralBlocks) {
                EXPECT_EQ(whole.size(), static_cast<std::size_t>(c.earlier)) << "the interrupted snapshot is there";
            }
            expectListing(snapshots(whole));
        }
        EXPECT_TRUE(caught) << "no run was caught mid-write";
    }
}

TEST(FaultRun, StaleTemporaryNamesOfTheSameProcessIdBlockNoSnapshot) {
    TemporaryWorkingFolder folder;
    makeImages();
    ChildPlan plan;
    plan.staleTemporaryNames = true;
    const ProcessResult outcome = runProgram(plan);
    Listing stale;
    for (int snapshot = 0; snapshot < 10; ++snapshot) {
        for (int index = 0; index < StaleNamesPerForm; ++index) {
            for (const bool newForm : {false, true}) {
                stale[staleName(snapshot, outcome.pid, index, newForm)] = {Expected::Bytes, ""};
            }
        }
    }
    const FaultCase fault{"101 leftover names of each form for every snapshot", [] {}, {}, OutputCheck::WholeRun, "", 0,
                          withEntries(snapshots(AllSnapshots), stale)};
    expectOutcome(fault, outcome);
}

// What killed runs left in images/: the run removes the old names of its own
// form whose process is gone, and nothing else.
TEST(FaultRun, LeftoversOfKilledRunsAreRemovedOnlyWhenOldAndOrphaned) {
    const std::string hex = "00c0ffee00c0ffee";
    const std::string gone = std::to_string(unusedProcessId());
    const std::string running = std::to_string(::getpid()); // the test, which waits for the run
    struct Leftover {
        const char* name;
        std::string file;
        std::int64_t age; // seconds
        bool removed;
    };
    const Leftover leftovers[] = {
        {"old, its process gone", "images/00.bmp.partial-" + gone + "-" + hex, 3600, true},
        {"old, its process gone, a later snapshot's", "images/09.bmp.partial-" + gone + "-" + hex, 660, true},
        {"old, its process running", "images/01.bmp.partial-" + running + "-" + hex, 3600, false},
        {"young, its process gone", "images/02.bmp.partial-" + gone + "-" + hex, 60, false},
        {"another form", "images/03.bmp.partial-" + gone + "-17", 3600, false},
        {"another file's", "images/notes.txt.partial-" + gone + "-" + hex, 3600, false},
    };
    Listing kept;
    for (const Leftover& leftover : leftovers) {
        if (!leftover.removed) {
            kept[leftover.file] = {Expected::Bytes, "left"};
        }
    }
    const FaultCase fault{"leftovers of each kind",
                          [&] {
                              makeImages();
                              const std::int64_t now = std::time(nullptr);
                              for (const Leftover& leftover : leftovers) {
                                  writeFileText(leftover.file, "left");
                                  const time_t then = static_cast<time_t>(now - leftover.age);
                                  const timespec times[2] = {{then, 0}, {then, 0}};
                                  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.file.c_str(), times, 0), 0);
                              }
                          },
                          {},
                          OutputCheck::WholeRun,
                          "",
                          0,
                          withEntries(snapshots(AllSnapshots), kept)};
    runCases({fault});
}

#ifndef HUESPIRAL_UNDER_ASAN
// How a run under an address-space limit ended.
enum class LimitEnd {
    LoaderFailed, // the dynamic loader could not map the libraries: the program never ran
    OutOfMemory,  // the program's own out-of-memory line
    Complete,     // a complete run
};

// One run under `limit` in a fresh folder with images/, held against what
// each end allows: no output and no file before the program runs, its own
// line and only whole snapshots when memory runs out, the whole run and
// every snapshot when complete. Anything else (an abort, a crash, another
// status) fails the test.
LimitEnd runUnderLimit(rlim_t limit) {
    SCOPED_TRACE("address space limit of " + std::to_string(limit / 1024) + " KB");
    TemporaryWorkingFolder folder;
    makeImages();
    const ProcessResult outcome = runProgram({Console::Pipes, RLIM_INFINITY, limit});
    EXPECT_TRUE(outcome.started) << outcome.setupFailure;
    EXPECT_TRUE(WIFEXITED(outcome.waitStatus))
        << "ended by signal " << (WIFSIGNALED(outcome.waitStatus) ? WTERMSIG(outcome.waitStatus) : 0)
        << "; standard error: " << outcome.err;
    const int status = WEXITSTATUS(outcome.waitStatus);
    if (status == 127 && outcome.out.empty()) {
        expectListing(snapshots({}));
        return LimitEnd::LoaderFailed;
    }
    if (status == 0) {
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(isWholeRunOutput(outcome.out)) << outcome.out;
        expectListing(snapshots(AllSnapshots));
        return LimitEnd::Complete;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(outcome.err, "huespiral: out of memory\n");
    const std::vector<int> whole = snapshotsFromTheFirst();
    expectListing(snapshots(whole));
    return LimitEnd::OutOfMemory;
}

constexpr rlim_t LimitStep = 16 * 1024; // bytes between the limits tried

// The limits where the program first starts and where it first completes,
// each found by bisection in steps of LimitStep: below 4 MB the loader
// fails; the upper end doubles from 16 MB until a run completes. Every run
// is checked as runUnderLimit checks it; `ends` keeps what each limit gave.
struct MemoryBand {
    rlim_t firstStarted = 0;  // bytes
    rlim_t firstComplete = 0; // bytes
    std::map<rlim_t, LimitEnd> ends;
};

MemoryBand findMemoryBand() {
    MemoryBand band;
    auto endAt = [&](rlim_t limit) {
        const auto known = band.ends.find(limit);
        return known != band.ends.end() ? known->second : band.ends[limit] = runUnderLimit(limit);
    };
    // The lowest limit in (low, high] at which `reached` holds, given that it
    // holds at high and not at low.
    auto bisect = [&](rlim_t low, rlim_t high, auto reached) {
        while (high - low > LimitStep && !::testing::Test::HasFailure()) {
            const rlim_t middle = low + (high - low) / LimitStep / 2 * LimitStep;
            (reached(endAt(middle)) ? high : low) = middle;
        }
        return high;
    };
    const rlim_t low = 4096 * 1024;
    EXPECT_EQ(endAt(low), LimitEnd::LoaderFailed) << "the program starts with 4 MB already";
    rlim_t high = 16 * 1024 * 1024;
    while (endAt(high) != LimitEnd::Complete && high < (rlim_t{1} << 36) && !::testing::Test::HasFailure()) {
        high *= 2;
    }
    band.firstStarted = bisect(low, high, [](LimitEnd end) { return end != LimitEnd::LoaderFailed; });
    band.firstComplete = bisect(low, high, [](LimitEnd end) { return end == LimitEnd::Complete; });
    return band;
}

#endif

TEST(FaultRun, OutOfMemoryEndsWithOneLineAndKeepsEarlierFiles) {
#ifdef HUESPIRAL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit this case can set";
#else
    // Enough to load the program and print its header, far less than the
    // lists and the canvas of a run need: a quarter into the band where the
    // program runs out of memory.
    const MemoryBand band = findMemoryBand();
    ASSERT_FALSE(HasFailure());
    ASSERT_LT(band.firstStarted, band.firstComplete);
    const rlim_t limit = band.firstStarted + (band.firstComplete - band.firstStarted) / 4;
    const std::string earlier = snapshotName(MiddleSnapshot);
    const FaultCase fault{"address space limit a quarter into the out-of-memory band",
                          [&] {
                              makeImages();
                              writeFileText(earlier, "a picture of an earlier run");
                          },
                          {Console::Pipes, RLIM_INFINITY, limit},
                          OutputCheck::HeadPrefix,
                          "huespiral: out of memory\n",
                          1,
                          {{"images", {Expected::Folder, {}}},
                           {earlier, {Expected::Bytes, "a picture of an earlier run"}}}};
    runCases({fault});
#endif
}

// Address-space limits from below what the dynamic loader needs up to above
// what a whole run needs. At 512 x 512 on the machine this was written on
// the loader gave up below about 5.6 MB, the program ran out of memory from
// there to about 14.8 MB, and completed above; an abort ("terminate called
// without an active exception", status 134) once came at 5.62 to 5.70 MB,
// where the runtime's reserve for exceptions had been refused at start-up.
// So beside the two boundaries found by bisection every step is tried from
// 4 below the first start to 16 above it, 4 steps either side of the first
// complete run, and 8 limits spread between them. Below the first start the
// program never runs; from there every limit must end in a complete run or
// in its own out-of-memory line, with no partial or temporary file.
TEST(FaultRun, EveryAddressSpaceLimitEndsInARunOrTheOutOfMemoryLine) {
#ifdef HUESPIRAL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit this case can set";
#else
    MemoryBand band = findMemoryBand();
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(band.firstStarted, band.firstComplete) << "no limit made the program run out of memory";
    std::set<rlim_t> limits;
    for (rlim_t step = 0; step <= 20; ++step) {
        limits.insert(band.firstStarted - 4 * LimitStep + step * LimitStep);
    }
    for (rlim_t step = 0; step <= 8; ++step) {
        limits.insert(band.firstComplete - 4 * LimitStep + step * LimitStep);
    }
    for (rlim_t part = 1; part < 9; ++part) {
        const rlim_t limit = band.firstStarted + (band.firstComplete - band.firstStarted) * part / 9;
        limits.insert(limit / LimitStep * LimitStep);
    }
    for (const rlim_t limit : limits) {
        if (HasFailure()) {
            return; // the first limit that failed tells enough
        }
        const auto known = band.ends.find(limit);
        const LimitEnd end = known != band.ends.end() ? known->second : runUnderLimit(limit);
        EXPECT_EQ(end == LimitEnd::LoaderFailed, limit < band.firstStarted)
            << "address space limit of " << limit / 1024 << " KB: the loader "
            << (end == LimitEnd::LoaderFailed ? "failed above" : "succeeded below") << " the first start at "
            << band.firstStarted / 1024 << " KB";
    }
#endif
}

} // namespace
} // namespace huespiral
