// The process runner the program tests start huespiral and huespiral-check
// with: each setting reaches the child, and every way a child ends is told.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "process_runner.h"
#include "test_support.h"

namespace huespiral {
namespace {

// Wraps the script in /bin/sh -c, so a test writes its child's behaviour as shell text. The other
// settings keep the defaults of ProcessPlan until the test changes them.
ProcessPlan shell(const std::string& script) {
    ProcessPlan plan;
    plan.arguments = {"/bin/sh", "-c", script};
    return plan;
}

TEST(ProcessRunner, GivesTheChildItsSettingsAndTellsHowItEnded) {
    TemporaryWorkingFolder folder;
    std::filesystem::create_directory("inner");
    struct Case {
        const char* name;
        ProcessPlan plan;
        int exitCode;
        int signal;
        std::string out;
        std::string err;
    };
    // HOME must read as unset: the given list replaces the parent's environment and is not added
    // to it.
    ProcessPlan environment = shell("echo \"$ONLY\" \"${HOME:-unset}\"");
    environment.environment = std::vector<std::string>{"ONLY=this"};
    ProcessPlan folderPlan = shell("basename \"$PWD\"");
    folderPlan.workingFolder = "inner";
    // cat sends the input back while more is still arriving. A runner that wrote all 200,000 bytes
    // before reading any output would block against a child blocked the same way.
    ProcessPlan input = shell("cat; echo; cat >&2 <<x\nerr\nx\n");
    input.in = Stream::Captured;
    input.input = std::string(200000, 'i');
    // The limit ends head, not the shell, so the child still exits with 0 and the status of head
    // arrives as text on its output.
    ProcessPlan fileSize = shell("head -c 5000 /dev/zero > inner/big; echo $?");
    fileSize.limits = {{RLIMIT_FSIZE, 4096}};
    // The redirection hides the shell's own complaint about the failed write, which leaves
    // "closed" as the only text on the error stream.
    ProcessPlan closedOutput = shell("{ echo lost; } 2>/dev/null || echo closed >&2");
    closedOutput.out = Stream::Closed;
    // The pause lets the reader leave before the second echo. Without it both lines could be in
    // the pipe already, and no write would meet SIGPIPE.
    ProcessPlan leaves = shell("echo first; sleep 0.2; echo second");
    leaves.outClosesAfterFirstLine = true;
    const Case cases[] = {
        {"exit status and both streams", shell("echo out; echo err >&2; exit 3"), 3, 0, "out\n", "err\n"},
        {"environment replaced", environment, 0, 0, "this unset\n", ""},
        {"working folder", folderPlan, 0, 0, "inner\n", ""},
        {"input larger than a pipe holds", input, 0, 0, std::string(200000, 'i') + "\n", "err\n"},
        // head, past the limit, is ended by SIGXFSZ (25): 128 + 25.
        {"file size limit", fileSize, 0, 0, "153\n", "File size limit exceeded\n"},
        {"closed output", closedOutput, 0, 0, "", "closed\n"},
        {"ended by a signal", shell("kill -USR1 $$"), -1, SIGUSR1, "", ""},
        {"reader leaves after the first line", leaves, -1, SIGPIPE, "first\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = runProcess(c.plan);
        ASSERT_TRUE(result.started) << result.setupFailure;
        EXPECT_FALSE(result.timedOut);
        // A child ended by a signal has exit code -1, and one that exited has signal number 0, so
        // each case states both.
        EXPECT_EQ(result.exitCode(), c.exitCode);
        EXPECT_EQ(result.signalNumber(), c.signal);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(ProcessRunner, KillsAChildPastItsTimeLimitAndReportsAFailedStart) {
    // exec puts sleep in the shell's place, so the kill reaches the sleeper itself and leaves no
    // grandchild behind.
    ProcessPlan slow = shell("exec sleep 30");
    slow.timeLimit = std::chrono::milliseconds(200);
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult killed = runProcess(slow);
    // Five seconds leave room for a slow machine, yet are far below the 30 the child would sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(killed.timedOut);
    EXPECT_EQ(killed.signalNumber(), SIGKILL);

    ProcessPlan missing;
    missing.arguments = {"/nonexistent/program"};
    const ProcessResult notStarted = runProcess(missing);
    EXPECT_FALSE(notStarted.started);
    EXPECT_EQ(notStarted.setupFailure, "exec of the program: No such file or directory");
}

TEST(ProcessRunner, RunsTheTestsOwnStepInTheChildAndHandsOverItsId) {
    // The mask set before exec survives it, so the shell's umask shows that the step ran in the
    // child; $$ gives the id to compare.
    ProcessPlan plan = shell("umask; echo $$");
    plan.beforeExec = [] {
        ::umask(027);
        return true;
    };
    pid_t watched = 0;
    plan.watch = [&](pid_t pid) { watched = pid; };
    const ProcessResult result = runProcess(plan);
    ASSERT_TRUE(result.started) << result.setupFailure;
    EXPECT_EQ(result.out, "0027\n" + std::to_string(result.pid) + "\n");
    EXPECT_EQ(watched, result.pid);

    ProcessPlan refused = shell("echo ran");
    refused.beforeExec = [] {
        // The reported reason comes from errno as the step leaves it: EPERM reads "Operation not
        // permitted".
        errno = EPERM;
        return false;
    };
    bool refusedWatched = false;
    refused.watch = [&](pid_t) { refusedWatched = true; };
    const ProcessResult notStarted = runProcess(refused);
    EXPECT_FALSE(notStarted.started);
    EXPECT_EQ(notStarted.setupFailure, "the test's own setup: Operation not permitted");
    EXPECT_EQ(notStarted.out, "");
    EXPECT_FALSE(refusedWatched);
}

} // namespace
} // namespace huespiral
