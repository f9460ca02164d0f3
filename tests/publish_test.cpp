// Publishing a file: how it is created, replaced, or left alone when writing
// fails or a signal arrives, on both ways of writing it, and how the names
// killed runs left are cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/publish.h"
#include "process_runner.h"
#include "test_support.h"

namespace huespiral {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from place to place, so a lost or repeated block shows.
std::vector<std::uint8_t> numberedBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return bytes;
}

// Hands `bytes` over in blocks of blockSize.
ByteProducer blocksOf(const std::vector<std::uint8_t>& bytes, std::size_t blockSize) {
    return [&bytes, blockSize](const ByteSink& sink) {
        for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
            const std::size_t size = std::min(blockSize, bytes.size() - at);
            if (!sink(std::span<const std::uint8_t>(bytes.data() + at, size))) {
                return false;
            }
        }
        return true;
    };
}

// The two ways of writing a file; the unnamed one only where the file system
// of the working folder offers it.
struct Way {
    const char* name;
    bool unnamedFile;
};

std::vector<Way> waysOffered() {
    std::vector<Way> ways{{"named temporary file", false}};
    const TemporaryWorkingFolder probe;
    if (unnamedFilesOffered()) {
        ways.push_back({"unnamed file", true});
    } else {
        std::cerr << "note: the file system of " << probe.path
                  << " offers no files without a name: only the named temporary file is tested\n";
    }
    return ways;
}

PublishOptions optionsFor(const Way& way) {
    PublishOptions options;
    options.unnamedFile = way.unnamedFile;
    return options;
}

const std::vector<std::uint8_t> Older(3000, 0x5A);

TEST(PublishFile, CreatesOrReplacesWithExactlyTheProducedBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> older; // empty: no older file
        std::size_t size;
        std::size_t blockSize;
    };
    const Case cases[] = {
        {"new file in one block", {}, 1000, 1000},
        {"new file in many blocks", {}, 100'000, 4096},
        {"empty file", {}, 0, 16},
        {"longer older file replaced completely", std::vector<std::uint8_t>(5000, 0xAB), 78, 10},
    };
    for (const Way& way : waysOffered()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            TemporaryWorkingFolder folder;
            if (!c.older.empty()) {
                writeFileBytes("picture.bmp", c.older);
            }
            const std::vector<std::uint8_t> bytes = numberedBytes(c.size);
            const PublishResult result = publishFile("picture.bmp", blocksOf(bytes, c.blockSize), optionsFor(way));
            EXPECT_TRUE(result.published);
            EXPECT_EQ(result.error, "");
            EXPECT_EQ(result.syncError, "");
            EXPECT_EQ(readFileBytes("picture.bmp"), bytes);
            EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
        }
    }
}

TEST(PublishFile, ReplacedFileKeepsItsPermissionBits) {
    const mode_t modes[] = {0600, 0640, 0444, 0755};
    const std::vector<std::uint8_t> bytes = numberedBytes(500);
    for (const Way& way : waysOffered()) {
        for (const mode_t mode : modes) {
            SCOPED_TRACE(std::string(way.name) + ", mode " + std::to_string(mode));
            TemporaryWorkingFolder folder;
            writeFileBytes("picture.bmp", Older);
            ASSERT_EQ(::chmod("picture.bmp", mode), 0);
            EXPECT_TRUE(publishFile("picture.bmp", blocksOf(bytes, 100), optionsFor(way)).published);
            struct stat status {};
            ASSERT_EQ(::stat("picture.bmp", &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode);
            EXPECT_EQ(readFileBytes("picture.bmp"), bytes);
        }
    }
}

TEST(PublishFile, SyncedFileIsPublishedAlike) {
    const std::vector<std::uint8_t> bytes = numberedBytes(70'000);
    for (const Way& way : waysOffered()) {
        SCOPED_TRACE(way.name);
        TemporaryWorkingFolder folder;
        fs::create_directory("images");
        writeFileBytes("images/09.bmp", Older);
        PublishOptions options = optionsFor(way);
        options.durability = Durability::Synced;
        const PublishResult result = publishFile("images/09.bmp", blocksOf(bytes, 65536), options);
        EXPECT_TRUE(result.published) << result.error;
        EXPECT_EQ(result.syncError, "");
        EXPECT_EQ(readFileBytes("images/09.bmp"), bytes);
        EXPECT_EQ(folderEntries("images"), std::set<std::string>{"09.bmp"});
    }
}

TEST(PublishFile, RefusedTargetsFailAndChangeNothing) {
    for (const Way& way : waysOffered()) {
        {
            SCOPED_TRACE(std::string(way.name) + ", missing folder");
            TemporaryWorkingFolder folder;
            const PublishResult result = publishFile("images/00.bmp", blocksOf(Older, 100), optionsFor(way));
            EXPECT_FALSE(result.published);
            EXPECT_EQ(result.error, std::string("cannot create: ") + std::strerror(ENOENT));
            EXPECT_TRUE(folderEntries(".").empty());
        }
        {
            SCOPED_TRACE(std::string(way.name) + ", target a folder");
            TemporaryWorkingFolder folder;
            fs::create_directory("picture.bmp");
            writeFileBytes("picture.bmp/inside", std::vector<std::uint8_t>{1, 2, 3});
            const PublishResult result = publishFile("picture.bmp", blocksOf(Older, 100), optionsFor(way));
            EXPECT_FALSE(result.published);
            EXPECT_EQ(result.error, std::string("cannot replace: ") + std::strerror(EISDIR));
            EXPECT_EQ(folderEntries("picture.bmp"), std::set<std::string>{"inside"});
            EXPECT_EQ(readFileBytes("picture.bmp/inside"), (std::vector<std::uint8_t>{1, 2, 3}));
            EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
        }
    }
}

std::string hexSuffix(std::uint64_t suffix) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(suffix));
    return digits;
}

// Names that killed earlier runs with this process id left behind, in the
// form of older versions (a count from 0) and of this one (random digits,
// here the very digits the suffix source hands out first).
TEST(PublishFile, StaleTemporaryNamesNeverBlockAWrite) {
    struct Case {
        const char* name;
        std::vector<std::string> leftovers; // after "picture.bmp.partial-PID-"
        bool countingSuffix;                // the name suffixes run 0, 1, 2, ...
    };
    std::vector<std::string> oldForm;
    std::vector<std::string> newForm;
    for (std::uint64_t i = 0; i < 1000; ++i) {
        oldForm.push_back(std::to_string(i));
        newForm.push_back(hexSuffix(i));
    }
    std::vector<std::string> both = oldForm;
    both.insert(both.end(), newForm.begin(), newForm.end());
    const Case cases[] = {
        {"1000 names counted from 0", oldForm, false},
        {"the first 1000 random names taken", newForm, true},
        {"both", both, true},
    };
    const std::vector<std::uint8_t> bytes = numberedBytes(500);
    for (const Way& way : waysOffered()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            TemporaryWorkingFolder folder;
            std::set<std::string> expected{"picture.bmp"};
            const std::string prefix = "picture.bmp.partial-" + std::to_string(::getpid()) + "-";
            for (const std::string& leftover : c.leftovers) {
                writeFileBytes(prefix + leftover, std::vector<std::uint8_t>{9});
                expected.insert(prefix + leftover);
            }
            PublishOptions options = optionsFor(way);
            std::uint64_t next = 0;
            if (c.countingSuffix) {
                options.nameSuffix = [&] { return next++; };
            }
            const PublishResult result = publishFile("picture.bmp", blocksOf(bytes, 100), options);
            EXPECT_TRUE(result.published) << result.error;
            EXPECT_EQ(readFileBytes("picture.bmp"), bytes);
            EXPECT_EQ(folderEntries("."), expected);
            for (const std::string& leftover : c.leftovers) {
                ASSERT_EQ(readFileBytes(prefix + leftover), std::vector<std::uint8_t>{9}) << leftover;
            }
        }
    }
}

// A forked child that publishes `bytes` as picture.bmp after `setUp`, its
// result as the exit status (0 published, 1 not, 2 not and no reason), or
// ended by a signal. Returns the wait status.
int publishInChild(const std::function<void()>& setUp, const std::vector<std::uint8_t>& bytes,
                   const PublishOptions& options) {
    const pid_t child = ::fork();
    if (child == 0) {
        // No core file from the signals that dump one by default.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        setUp();
        const PublishResult result = publishFile("picture.bmp", blocksOf(bytes, 1000), options);
        ::_exit(result.published ? 0 : result.error.empty() ? 2 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "fork or wait: " << std::strerror(errno);
    }
    return status;
}

// A file-size limit below the file's size makes a write fail partway.
TEST(PublishFile, WriteFailingMidwayKeepsOlderFileAndLeavesNoTemporary) {
    const std::vector<std::uint8_t> bytes = numberedBytes(200'000);
    for (const Way& way : waysOffered()) {
        SCOPED_TRACE(way.name);
        TemporaryWorkingFolder folder;
        writeFileBytes("picture.bmp", Older);
        const int status = publishInChild(
            [] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{100'000, 100'000};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            },
            bytes, optionsFor(way));
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << "0: reported as published, 2: no reason given";
        EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
        EXPECT_EQ(readFileBytes("picture.bmp"), Older);
    }
}

bool temporaryNameVisible() {
    for (const std::string& name : folderEntries(".")) {
        if (name.find(".partial-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Every signal whose default action ends a process and that a process can
// catch, on this system.
std::vector<int> signalsThatEndAProcess() {
    const std::set<int> notEnding{SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH};
    std::vector<int> signals;
    for (int signal = 1; signal < 32; ++signal) {
        if (!notEnding.contains(signal)) {
            signals.push_back(signal);
        }
    }
    // 32 and 33 belong to the C library's threads.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

// Each such signal raised at each moment of a write, in a forked child whose
// signals are set up as the program sets them up: the child ends by that
// signal, and no temporary name is left. Before the naming window the older
// file stays; a signal inside it waits until the new file has its name.
TEST(PublishFile, EverySignalThatEndsTheProcessLeavesNoTemporaryName) {
    struct Moment {
        const char* name;
        PublishStage stage;
        int occurrence;     // which call at that stage
        bool nameOnUnnamed; // a temporary name exists then on the unnamed path
        bool replaced;      // the new file is in place afterwards
    };
    const Moment moments[] = {
        {"before the first block", PublishStage::Opened, 1, false, false},
        {"after the third block", PublishStage::BlockWritten, 3, false, false},
        {"after the last block", PublishStage::Written, 1, false, false},
        {"while naming", PublishStage::Naming, 1, true, true},
    };
    const std::vector<std::uint8_t> bytes = numberedBytes(5000);
    for (const Way& way : waysOffered()) {
        for (const Moment& moment : moments) {
            for (const int signal : signalsThatEndAProcess()) {
                SCOPED_TRACE(std::string(way.name) + ", " + moment.name + ", signal " + std::to_string(signal) + " (" +
                             strsignal(signal) + ")");
                TemporaryWorkingFolder folder;
                writeFileBytes("picture.bmp", Older);
                int seen[2];
                ASSERT_EQ(::pipe(seen), 0);
                PublishOptions options = optionsFor(way);
                int calls = 0;
                options.observe = [&](PublishStage stage) {
                    if (stage == moment.stage && ++calls == moment.occurrence) {
                        // Tells the test whether a temporary name was visible.
                        const char visible = temporaryNameVisible() ? 'y' : 'n';
                        [[maybe_unused]] const ssize_t ignored = ::write(seen[1], &visible, 1);
                        ::raise(signal);
                    }
                };
                const int status = publishInChild(
                    [&] {
                        ::close(seen[0]);
                        sigset_t none;
                        sigemptyset(&none);
                        ::sigprocmask(SIG_SETMASK, &none, nullptr);
                        for (const int each : signalsThatEndAProcess()) {
                            std::signal(each, SIG_DFL);
                        }
                        removeTemporaryFileOnSignals();
                    },
                    bytes, options);
                ::close(seen[1]);
                char visible = '?';
                EXPECT_EQ(::read(seen[0], &visible, 1), 1);
                ::close(seen[0]);
                ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with status " << WEXITSTATUS(status);
                EXPECT_EQ(WTERMSIG(status), signal);
                EXPECT_EQ(visible, way.unnamedFile && !moment.nameOnUnnamed ? 'n' : 'y');
                EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
                EXPECT_EQ(readFileBytes("picture.bmp"), moment.replaced ? bytes : Older);
            }
        }
    }
}

// What the new-handler does on its way out when memory runs out mid-write:
// the named file in progress goes, the older file stays.
TEST(PublishFile, NamedFileInProgressRemovedOnRequest) {
    TemporaryWorkingFolder folder;
    writeFileBytes("picture.bmp", Older);
    PublishOptions options;
    options.unnamedFile = false;
    int blocks = 0;
    bool visibleBefore = false;
    options.observe = [&](PublishStage stage) {
        if (stage == PublishStage::BlockWritten && ++blocks == 2) {
            visibleBefore = temporaryNameVisible();
            removeTemporaryFileInProgress();
        }
    };
    const std::vector<std::uint8_t> bytes = numberedBytes(5000);
    EXPECT_FALSE(publishFile("picture.bmp", blocksOf(bytes, 1000), options).published);
    EXPECT_TRUE(visibleBefore);
    EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(readFileBytes("picture.bmp"), Older);
}

std::string leftoverName(const std::string& target, pid_t pid, const std::string& suffix) {
    return target + ".partial-" + std::to_string(pid) + "-" + suffix;
}

// The file's last change set `age` seconds before `now`.
void age(const std::string& name, std::int64_t now, std::int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(now - seconds), 0}, {static_cast<time_t>(now - seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

TEST(PublishLeftovers, OnlyOldNamesOfTheOwnFormWhoseProcessIsGoneAreRemoved) {
    const pid_t gone = unusedProcessId();
    const std::string hex = "0123456789abcdef";
    struct Case {
        const char* name;
        std::string file; // in images/
        std::int64_t age; // seconds
        bool removed;
    };
    const Case cases[] = {
        {"old, its process gone", leftoverName("00.bmp", gone, hex), LeftoverAge, true},
        {"old, of the last snapshot", leftoverName("09.bmp", gone, "ffffffffffffffff"), 100'000, true},
        {"old, its process this one", leftoverName("01.bmp", ::getpid(), hex), 100'000, false},
        {"old, its process the first", leftoverName("02.bmp", 1, hex), 100'000, false},
        {"young, its process gone", leftoverName("03.bmp", gone, hex), LeftoverAge - 1, false},
        {"another target's name", leftoverName("notes.bmp", gone, hex), 100'000, false},
        {"a count instead of hex digits", leftoverName("04.bmp", gone, "7"), 100'000, false},
        {"fifteen hex digits", leftoverName("05.bmp", gone, hex.substr(1)), 100'000, false},
        {"capital hex digits", leftoverName("06.bmp", gone, "0123456789ABCDEF"), 100'000, false},
        {"a process id with a leading zero", "07.bmp.partial-0" + std::to_string(gone) + "-" + hex, 100'000, false},
        {"no process id", "08.bmp.partial--" + hex, 100'000, false},
        {"something after the digits", leftoverName("00.bmp", gone, hex) + ".bmp", 100'000, false},
    };
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    const std::int64_t now = std::time(nullptr);
    std::set<std::string> kept;
    std::vector<std::string> removed;
    for (const Case& c : cases) {
        const std::string name = "images/" + c.file;
        writeFileBytes(name, std::vector<std::uint8_t>{1});
        age(name, now, c.age);
        if (c.removed) {
            removed.push_back(name);
        } else {
            kept.insert(c.file);
        }
    }
    // Of the form, old, its process gone, but not a file.
    const std::string folderName = leftoverName("01.bmp", gone, hex);
    fs::create_directory("images/" + folderName);
    age("images/" + folderName, now, 100'000);
    const std::string linkName = leftoverName("02.bmp", gone, hex);
    fs::create_symlink("../elsewhere", "images/" + linkName);
    age("images/" + linkName, now, 100'000);
    kept.insert(folderName);
    kept.insert(linkName);

    std::vector<std::string> targets;
    for (int number = 0; number < 10; ++number) {
        targets.push_back("images/0" + std::to_string(number) + ".bmp");
    }
    std::vector<std::string> done = removeLeftoverTemporaries(targets, now);
    std::sort(done.begin(), done.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(done, removed);
    EXPECT_EQ(folderEntries("images"), kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists("images/" + c.file), !c.removed);
    }
}

// SIGKILL, which nothing can catch, mid-write on the named path and between
// naming and renaming on the unnamed one: the temporary name stays, and is
// removed once old, its process gone.
TEST(PublishLeftovers, WhatSigkillLeavesIsRemovedLater) {
    struct Case {
        const char* name;
        bool unnamedFile;
        PublishStage stage;
    };
    const Case cases[] = {
        {"named temporary file, mid-write", false, PublishStage::BlockWritten},
        {"unnamed file, while naming", true, PublishStage::Naming},
    };
    const std::vector<std::uint8_t> bytes = numberedBytes(5000);
    const std::vector<Way> ways = waysOffered();
    for (const Case& c : cases) {
        if (c.unnamedFile && ways.size() < 2) {
            continue;
        }
        SCOPED_TRACE(c.name);
        TemporaryWorkingFolder folder;
        writeFileBytes("picture.bmp", Older);
        PublishOptions options;
        options.unnamedFile = c.unnamedFile;
        options.observe = [&](PublishStage stage) {
            if (stage == c.stage) {
                ::raise(SIGKILL);
            }
        };
        const int status = publishInChild([] {}, bytes, options);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::set<std::string> left = folderEntries(".");
        ASSERT_EQ(left.size(), 2u);
        left.erase("picture.bmp");
        const std::string leftover = *left.begin();
        EXPECT_TRUE(leftover.starts_with("picture.bmp.partial-")) << leftover;
        EXPECT_EQ(readFileBytes("picture.bmp"), Older);

        // Ages from the leftover's own time stamp: the file system's clock
        // may run a second ahead of time() near a second's end.
        const std::vector<std::string> targets{"picture.bmp"};
        struct stat stamp {};
        ASSERT_EQ(::stat(leftover.c_str(), &stamp), 0);
        const std::int64_t changed = stamp.st_mtime;
        EXPECT_TRUE(removeLeftoverTemporaries(targets, changed + LeftoverAge - 1).empty()) << "young, so kept";
        EXPECT_EQ(removeLeftoverTemporaries(targets, changed + LeftoverAge), std::vector<std::string>{"./" + leftover});
        EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
    }
}

TEST(PrepareFolder, RefusesASymbolicLinkToNothingOnTheWayAndKeepsIt) {
    struct Case {
        const char* folder;
        const char* expected;
    };
    for (const Case& c :
         {Case{"dangling", "dangling: a symbolic link to nowhere, which does not exist"},
          Case{"dangling/", "dangling/: a symbolic link to nowhere, which does not exist"},
          Case{"dangling/a/b", "dangling/a/b: dangling is a symbolic link to nowhere, which does not exist"}}) {
        SCOPED_TRACE(c.folder);
        TemporaryWorkingFolder folder;
        ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
        EXPECT_EQ(prepareFolder(c.folder), c.expected);
        // The refused folder's link was once taken for a folder made and
        // removed.
        EXPECT_EQ(folderEntries("."), std::set<std::string>{"dangling"});
        EXPECT_TRUE(fs::is_symlink("dangling"));
    }
    // A link to a folder is that folder.
    TemporaryWorkingFolder folder;
    fs::create_directory("real");
    ASSERT_EQ(::symlink("real", "linked"), 0);
    EXPECT_EQ(prepareFolder("linked/new"), "");
    EXPECT_TRUE(fs::is_directory("real/new"));
}

// A child that makes folders below "there", which was there before, leaves
// files where asked, and ends: by exit, by a signal, or as the new-handler
// ends a process out of memory. The folders it made go where they stayed
// empty, innermost first; a folder that holds anything stays, and so do its
// parents and whatever was there before.
TEST(PrepareFolder, FoldersMadeGoWhenTheProcessEndsWithThemEmpty) {
    struct Ending {
        const char* name;
        void (*end)();
    };
    const Ending endings[] = {
        {"exit", [] { std::exit(0); }},
        {"SIGTERM", [] { ::raise(SIGTERM); }},
        {"out of memory",
         [] {
             removeTemporaryFileInProgress();
             ::_exit(1);
         }},
    };
    struct Case {
        const char* name;
        std::vector<const char*> files; // written after the folders are made
        std::set<std::string> left;     // below "there"
    };
    const std::vector<Case> cases{
        {"nothing written", {}, {}},
        {"a file in the folder", {"a/b/c/picture"}, {"a", "a/b", "a/b/c", "a/b/c/picture"}},
        {"a file in a parent made", {"a/file"}, {"a", "a/file"}},
    };
    for (const Ending& ending : endings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ending.name) + ", " + c.name);
            TemporaryWorkingFolder folder;
            fs::create_directory("there");
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                std::signal(SIGTERM, SIG_DFL);
                removeTemporaryFileOnSignals();
                if (!prepareFolder("there/a/b/c").empty()) {
                    ::_exit(3);
                }
                for (const char* file : c.files) {
                    writeFileText(std::string("there/") + file, "kept");
                }
                ending.end();
                ::_exit(4);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 3) << "status " << WEXITSTATUS(status);
            std::set<std::string> left;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator("there")) {
                left.insert(fs::relative(entry.path(), "there").string());
            }
            EXPECT_EQ(left, c.left);
        }
    }
}

// huespiral-paint out of memory before its first picture: the folder it
// made for them is gone again, whichever way the run ended.
TEST(PrepareFolder, AFolderMadeForARunOutOfMemoryIsRemoved) {
#if HUESPIRAL_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit this case sets";
#else
    TemporaryWorkingFolder folder;
    ProcessPlan plan;
    plan.arguments = {HUESPIRAL_PAINT_PROGRAM, "--size", "4096x4096", "--quiet", "--out", "runs/new"};
    // Enough to start, far from the canvas and lists of 4,096 x 4,096.
    plan.limits = {{RLIMIT_AS, rlim_t{200'000} << 10}};
    const ProcessResult result = runProcess(plan);
    ASSERT_TRUE(result.started) << result.setupFailure;
    EXPECT_EQ(result.exitCode(), 1);
    EXPECT_EQ(result.err, "huespiral-paint: out of memory\n");
    EXPECT_EQ(folderEntries("."), std::set<std::string>{});
#endif
}

} // namespace
} // namespace huespiral
