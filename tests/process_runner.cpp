/*
 * Starts a program in a forked child, exchanges data with it over pipes and waits for it to end.
 * The child places its streams, sets limits and folder, then execs; a failed step comes back as
 * two ints on a report pipe, which a successful exec closes without a byte. The parent reads that
 * pipe first, then feeds and drains the stream pipes under one deadline, and finally reaps the
 * child, killing it if the deadline has passed. Descriptors are passed by reference and become -1
 * once closed, so each stage can tell which ones are still open.
 */
#include "process_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace huespiral {
namespace {

// The number travels through the report pipe as a plain int and stepName turns it back into words.
enum class SetupStep : int { Streams = 1, Limits, Folder, BeforeExec, Exec };

const char* stepName(int step) {
    switch (static_cast<SetupStep>(step)) {
    case SetupStep::Streams: return "standard streams";
    case SetupStep::Limits: return "resource limits";
    case SetupStep::Folder: return "working folder";
    case SetupStep::BeforeExec: return "the test's own setup";
    case SetupStep::Exec: return "exec of the program";
    }
    return "unknown step";
}

// errno is copied into the report before write can change it. _exit leaves without running the
// exit handlers or flushing the stdio buffers that fork copied from the test.
[[noreturn]] void reportSetupFailure(int reportFd, SetupStep step) {
    const int report[2] = {static_cast<int>(step), errno};
    [[maybe_unused]] const ssize_t ignored = ::write(reportFd, report, sizeof report);
    ::_exit(127);
}

// Points `target` (0, 1 or 2) where the plan says; `pipeEnd` is the child's
// end of its pipe when Captured.
bool placeStream(int target, Stream stream, const std::filesystem::path& path, int pipeEnd) {
    switch (stream) {
    case Stream::Captured: return ::dup2(pipeEnd, target) == target;
    case Stream::Null:
    case Stream::File: {
        const char* name = stream == Stream::Null ? "/dev/null" : path.c_str();
        const int flags = target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        // Close-on-exec applies to this descriptor, not to the copy dup2 makes, so the program
        // sees the file at `target` alone.
        const int fd = ::open(name, flags | O_CLOEXEC, 0644);
        return fd >= 0 && ::dup2(fd, target) == target;
    }
    // A stream the test itself had already closed gives EBADF, which is the state wanted.
    case Stream::Closed: return ::close(target) == 0 || errno == EBADF;
    }
    return false;
}

// Runs in the forked child: only system calls (and the plan's own step)
// until exec.
[[noreturn]] void startChild(const ProcessPlan& plan, char* const* arguments, char* const* environment,
                             const int (&childEnds)[3], int reportFd) {
    // Every stream is placed before any is closed, so that a closed one is
    // not refilled by a later open.
    const Stream streams[3] = {plan.in, plan.out, plan.err};
    const std::filesystem::path* paths[3] = {&plan.inPath, &plan.outPath, &plan.errPath};
    for (int target = 0; target < 3; ++target) {
        if (streams[target] != Stream::Closed &&
            !placeStream(target, streams[target], *paths[target], childEnds[target])) {
            reportSetupFailure(reportFd, SetupStep::Streams);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (streams[target] == Stream::Closed && !placeStream(target, Stream::Closed, {}, -1)) {
            reportSetupFailure(reportFd, SetupStep::Streams);
        }
    }
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) {
        reportSetupFailure(reportFd, SetupStep::Limits);
    }
    for (const auto& [resource, value] : plan.limits) {
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) {
            reportSetupFailure(reportFd, SetupStep::Limits);
        }
    }
    // The folder changes after the streams are opened, so relative stream paths start from the
    // test's folder, while a relative program path is looked up from the new one.
    if (!plan.workingFolder.empty() && ::chdir(plan.workingFolder.c_str()) != 0) {
        reportSetupFailure(reportFd, SetupStep::Folder);
    }
    if (plan.beforeExec && !plan.beforeExec()) {
        reportSetupFailure(reportFd, SetupStep::BeforeExec);
    }
    ::execve(arguments[0], arguments, environment);
    // execve returns only when it failed, with the reason in errno.
    reportSetupFailure(reportFd, SetupStep::Exec);
}

// Setting the descriptor to -1 makes a second call harmless and keeps a reused number from being
// closed by mistake.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Feeds the input pipe and reads both output pipes until all three are
// closed or the deadline passes; returns false at the deadline.
bool exchange(const ProcessPlan& plan, int& inFd, int& outFd, int& errFd, ProcessResult& result,
              std::chrono::steady_clock::time_point deadline) {
    std::size_t fed = 0;
    // With nothing to feed, closing at once gives the child end of file instead of a wait for
    // input.
    if (inFd >= 0 && plan.input.empty()) {
        closeIfOpen(inFd);
    }
    char buffer[65536];
    while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
        // poll skips negative descriptors and leaves their revents 0, so closed streams can stay
        // in the array.
        pollfd watched[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // A wait lasts at most 1000 ms and the time left is then worked out again; the cap also
        // keeps the value within an int.
        const int ready = ::poll(watched, 3, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        if (ready <= 0) {
            continue;
        }
        // Any event counts, not just POLLOUT: when the reader has gone, poll reports an error and
        // the write below turns it into EPIPE.
        if (inFd >= 0 && watched[0].revents != 0) {
            // A write may take only part of the input: if 65536 of 100000 bytes go in, the next
            // round offers the remaining 34464.
            const ssize_t done = ::write(inFd, plan.input.data() + fed, plan.input.size() - fed);
            if (done > 0) {
                fed += static_cast<std::size_t>(done);
            }
            // A reader that left early (EPIPE) simply gets no more.
            if (fed == plan.input.size() || (done < 0 && errno != EINTR && errno != EAGAIN)) {
                closeIfOpen(inFd);
            }
        }
        int* reads[2] = {&outFd, &errFd};
        std::string* texts[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (*reads[i] < 0 || watched[i + 1].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(*reads[i], buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            }
            // The whole text so far is searched, since a line may arrive in several reads. Bytes
            // read along with the newline are kept.
            const bool leaving = i == 0 && plan.outClosesAfterFirstLine && result.out.find('\n') != std::string::npos;
            if (got == 0 || (got < 0 && errno != EINTR) || leaving) {
                closeIfOpen(*reads[i]);
            }
        }
    }
    return true;
}

} // namespace

// A child that exits with 3 gives 3 here and 0 from signalNumber; one killed by SIGKILL gives -1
// here and 9 there.
int ProcessResult::exitCode() const { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

int ProcessResult::signalNumber() const { return WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0; }

ProcessResult runProcess(const ProcessPlan& plan) {
    ProcessResult result;
    if (plan.arguments.empty()) {
        result.setupFailure = "no program given";
        return result;
    }
    // execve wants writable char pointers, so the words are copied. The arrays are built before
    // the fork, because the child should make only system calls, and the strings must not be
    // resized while the pointers are in use.
    std::vector<std::string> words = plan.arguments;
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    // An absent environment also yields an empty list here, but the child is then given `environ`;
    // a present, empty one starts the program with no variables.
    std::vector<std::string> variables = plan.environment.value_or(std::vector<std::string>{});
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    // Pipes for the Captured streams ([0] read end, [1] write end) and for
    // the child's report of a failed setup step, which closes on exec.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    int report[2] = {-1, -1};
    const Stream streams[3] = {plan.in, plan.out, plan.err};
    bool piped = ::pipe2(report, O_CLOEXEC) == 0;
    for (int i = 0; i < 3 && piped; ++i) {
        piped = streams[i] != Stream::Captured || ::pipe2(pipes[i], O_CLOEXEC) == 0;
    }
    if (!piped) {
        result.setupFailure = std::string("pipe: ") + std::strerror(errno);
        for (auto& ends : pipes) {
            closeIfOpen(ends[0]);
            closeIfOpen(ends[1]);
        }
        closeIfOpen(report[0]);
        closeIfOpen(report[1]);
        return result;
    }
    const int childEnds[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
    const pid_t child = ::fork();
    if (child == 0) {
        startChild(plan, arguments.data(), plan.environment ? environment.data() : environ, childEnds, report[1]);
    }
    // The parent's copies of the child's ends must go: while it held a write end itself, reading
    // that pipe would never reach end of file, and the report read below would block forever.
    closeIfOpen(pipes[0][0]);
    closeIfOpen(pipes[1][1]);
    closeIfOpen(pipes[2][1]);
    closeIfOpen(report[1]);
    int inFd = pipes[0][1];
    int outFd = pipes[1][0];
    int errFd = pipes[2][0];
    // A blocking write of the input could wait on a child that waits for
    // its output to be read.
    if (inFd >= 0) {
        ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }
    if (child < 0) {
        result.setupFailure = std::string("fork: ") + std::strerror(errno);
        closeIfOpen(inFd);
        closeIfOpen(outFd);
        closeIfOpen(errFd);
        closeIfOpen(report[0]);
        return result;
    }
    result.pid = child;
    int failure[2] = {0, 0};
    ssize_t got = 0;
    // Blocks until exec succeeds (0 bytes) or a step fails (two ints). A missing program, for
    // example, sends 5 and ENOENT, which stepName and strerror put into words.
    do {
        got = ::read(report[0], failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    closeIfOpen(report[0]);
    result.started = got == 0;
    if (!result.started) {
        result.setupFailure = std::string(stepName(failure[0])) + ": " + std::strerror(failure[1]);
    } else if (plan.watch) {
        plan.watch(child);
    }
    // Writing to a child that has closed its input must not end the test.
    const auto previousPipeAction = std::signal(SIGPIPE, SIG_IGN);
    // The time limit counts from here, after setup and the watch callback.
    const auto deadline = std::chrono::steady_clock::now() + plan.timeLimit;
    result.timedOut = !exchange(plan, inFd, outFd, errFd, result, deadline);
    std::signal(SIGPIPE, previousPipeAction);
    closeIfOpen(inFd);
    closeIfOpen(outFd);
    closeIfOpen(errFd);
    // A child whose output is not Captured is held to the deadline as well.
    if (result.timedOut) {
        ::kill(child, SIGKILL);
    }
    // Waiting without blocking, about a millisecond at a time, lets the deadline be checked for a
    // child that closed its outputs but runs on. After a kill the loop goes on until the child is
    // reaped.
    for (;;) {
        const pid_t done = ::waitpid(child, &result.waitStatus, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        if (done == 0 && !result.timedOut && std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
        }
        ::usleep(1000);
    }
    return result;
}

} // namespace huespiral
