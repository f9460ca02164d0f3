// Errors the file system reports only when a file is closed or synced:
// close and fsync are replaced in this program by versions that fail on
// request, after really closing, as a network or full file system may.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "image/publish.h"
#include "test_support.h"

namespace {
// When set, the call of that number from now on fails with EIO.
int failingClose = 0;
int failingSync = 0;
int syncCalls = 0;
} // namespace

extern "C" int close(int fd) {
    const long result = ::syscall(SYS_close, fd);
    if (failingClose != 0 && --failingClose == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(result);
}

extern "C" int fsync(int fd) {
    ++syncCalls;
    if (failingSync != 0 && --failingSync == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace huespiral {
namespace {

namespace fs = std::filesystem;

// Every error the system can report before the new file has its name keeps
// the older file and is reported; one reported only after it has its name
// does not make the file count as lost.
TEST(PublishFailure, ErrorsAtCloseOrSyncKeepTheOlderFile) {
    struct Case {
        const char* name;
        Durability durability;
        int failingClose; // which close fails, 0: none
        int failingSync;  // which fsync fails, 0: none
        bool published;
        std::string error;
        std::string syncError;
    };
    const std::string eio = std::strerror(EIO);
    const Case cases[] = {
        {"closing the file fails", Durability::Cached, 1, 0, false, "cannot write: " + eio, ""},
        {"syncing the file fails", Durability::Synced, 0, 1, false, "cannot write: " + eio, ""},
        {"syncing the folder fails", Durability::Synced, 0, 2, true, "", "cannot sync its folder: " + eio},
        {"closing the folder after its sync fails", Durability::Synced, 2, 0, true, "", ""},
    };
    const std::string content(100'000, 'n');
    TemporaryWorkingFolder probe;
    const bool offered = unnamedFilesOffered();
    for (const bool unnamed : {true, false}) {
        if (unnamed && !offered) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed file, " : "named temporary file, ") + c.name);
            TemporaryWorkingFolder folder;
            fs::create_directory("images");
            writeFileText("images/09.bmp", "the earlier picture");
            PublishOptions options;
            options.unnamedFile = unnamed;
            options.durability = c.durability;
            const ByteProducer produce = [&](const ByteSink& sink) {
                return sink(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
            };
            failingClose = c.failingClose;
            failingSync = c.failingSync;
            const PublishResult result = publishFile("images/09.bmp", produce, options);
            EXPECT_EQ(failingClose, 0) << "fewer closes than expected";
            EXPECT_EQ(failingSync, 0) << "fewer syncs than expected";
            failingClose = 0;
            failingSync = 0;
            EXPECT_EQ(result.published, c.published);
            EXPECT_EQ(result.error, c.error);
            EXPECT_EQ(result.syncError, c.syncError);
            EXPECT_EQ(folderEntries("images"), std::set<std::string>{"09.bmp"});
            const std::string now = readFileText("images/09.bmp");
            EXPECT_TRUE(now == (c.published ? content : "the earlier picture"))
                << (now == content                 ? "the new file"
                    : now == "the earlier picture" ? "the earlier file"
                                                   : "other")
                << " in place";
        }
    }
}

TEST(PublishFailure, OnlyASyncedFileAndItsFolderAreSynced) {
    for (const auto& [durability, syncs] : {std::pair{Durability::Cached, 0}, std::pair{Durability::Synced, 2}}) {
        SCOPED_TRACE(syncs);
        TemporaryWorkingFolder folder;
        PublishOptions options;
        options.durability = durability;
        syncCalls = 0;
        EXPECT_TRUE(publishFile(
                        "picture.bmp", [](const ByteSink& sink) { return sink({}); }, options)
                        .published);
        EXPECT_EQ(syncCalls, syncs);
    }
}

} // namespace
} // namespace huespiral
