// Running a program under test: its arguments, working folder, environment,
// standard input, resource limits and time limit chosen by the test; its
// standard output and error captured, and how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace huespiral {

// Where one of the child's standard streams leads.
enum class Stream {
    Captured, // a pipe read to its end (output) or fed ProcessPlan::input (input)
    Null,     // /dev/null
    File,     // the file at the plan's path: read (input) or created and truncated (output)
    Closed,   // the descriptor closed
};

struct ProcessPlan {
    std::vector<std::string> arguments;  // arguments[0]: the program's path
    std::filesystem::path workingFolder; // empty: the test's own
    // "NAME=value" entries; none: the test's own environment.
    std::optional<std::vector<std::string>> environment;
    Stream in = Stream::Null;
    std::string input; // fed to a Captured standard input, which then closes
    std::filesystem::path inPath;
    Stream out = Stream::Captured;
    std::filesystem::path outPath;
    // A Captured standard output closes after its first line, as a reader
    // like `head -n 1` leaves.
    bool outClosesAfterFirstLine = false;
    Stream err = Stream::Captured;
    std::filesystem::path errPath;
    // Resource limits (RLIMIT_FSIZE, RLIMIT_AS, ...), soft and hard alike;
    // RLIMIT_CORE is always 0, so a crash leaves no core file.
    std::vector<std::pair<int, rlim_t>> limits;
    // Beyond this the child is killed with SIGKILL and the run counts as
    // timed out.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(2);
    // Runs in the child after every other setup step, just before exec;
    // returns false (errno set) when the step failed. Only system calls.
    std::function<bool()> beforeExec;
    // Called with the child's process id once exec succeeded, before any
    // output is read.
    std::function<void(pid_t)> watch;
};

struct ProcessResult {
    bool started = false;     // false: setup in the child or exec failed
    std::string setupFailure; // which step and the system's reason
    std::string out;          // of a Captured standard output
    std::string err;          // of a Captured standard error
    int waitStatus = 0;       // as waitpid reports it
    bool timedOut = false;
    pid_t pid = 0;
    int exitCode() const;     // the exit status, or -1 when it did not exit
    int signalNumber() const; // the signal that ended it, or 0
};

// Starts the plan's program, feeds and reads its streams, and waits for it.
ProcessResult runProcess(const ProcessPlan& plan);

} // namespace huespiral
