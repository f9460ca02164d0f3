// The BMP writer: header fields, pixel and row layout, and how a file on disk
// is created, replaced, or left alone when writing fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/bmp.h"
#include "test_support.h"

namespace huespiral {
namespace {

namespace fs = std::filesystem;

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::uint32_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

// Every pixel different and every channel different, so a swapped channel,
// a reversed row or a misplaced row shows.
std::vector<std::uint8_t> numberedPixels(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return pixels;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(BmpHeader, FieldsForEachSize) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t fileSize;
        std::uint32_t imageSize;
    };
    // Rows are 3 * width + (width mod 4) bytes: 512 -> 1536, 3 -> 12, 1 -> 4.
    const Case cases[] = {
        {"512 x 512", 512, 512, 786'486, 786'432},
        {"3 x 2", 3, 2, 78, 24},
        {"1 x 1", 1, 1, 58, 4},
        {"6 x 5", 6, 5, 154, 100},
        {"0 x 5", 0, 5, 54, 0},
        {"5 x 0", 5, 0, 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = encodeBmp(numberedPixels(c.width, c.height), c.width, c.height);
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32At(file, 2), c.fileSize);
        EXPECT_EQ(u32At(file, 10), 54u);
        EXPECT_EQ(u32At(file, 14), 40u);
        EXPECT_EQ(u32At(file, 18), c.width);
        EXPECT_EQ(u32At(file, 22), c.height);
        EXPECT_EQ(u16At(file, 26), 1u);
        EXPECT_EQ(u16At(file, 28), 24u);
        EXPECT_EQ(u32At(file, 34), c.imageSize);
        // Reserved, compression, resolutions and colour counts.
        for (const std::size_t at : {6u,  7u,  8u,  9u,  30u, 31u, 32u, 33u, 38u, 39u, 40u, 41u,
                                     42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u, 51u, 52u, 53u}) {
            EXPECT_EQ(file[at], 0) << "header byte " << at;
        }
    }
}

TEST(BmpHeader, FullSizeBytesAsPublished) {
    const std::vector<std::uint8_t> file = encodeBmp(std::vector<std::uint8_t>(786'432, 0), 512, 512);
    const std::vector<std::uint8_t> head(file.begin(), file.begin() + 38);
    const std::vector<std::uint8_t> expected = {0x42, 0x4D, 0x36, 0x00, 0x0C, 0x00, 0,    0,   0,    0,
                                                54,   0,    0,    0,    40,   0,    0,    0,   0x00, 0x02,
                                                0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 1,    0,   24,   0,
                                                0,    0,    0,    0,    0x00, 0x00, 0x0C, 0x00};
    EXPECT_EQ(head, expected);
    // An all-zero picture is black, with nothing but zeros after the header.
    EXPECT_EQ(std::count(file.begin() + 54, file.end(), 0), 786'432);
}

TEST(BmpPixels, StoredBlueGreenRed) {
    std::vector<std::uint8_t> pixels(3 * 2 * 3, 0);
    pixels[0] = 10; // red
    pixels[1] = 20; // green
    pixels[2] = 30; // blue
    const std::vector<std::uint8_t> file = encodeBmp(pixels, 3, 2);
    EXPECT_EQ(file[54], 30);
    EXPECT_EQ(file[55], 20);
    EXPECT_EQ(file[56], 10);
}

TEST(BmpPixels, RowsInInputOrderEachPaddedWithZeros) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> pixels; // red, green, blue
        std::vector<std::uint8_t> data;   // the bytes after the header
    };
    const Case cases[] = {
        {"3 x 2: three zero bytes per row",
         3,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0}},
        {"1 x 3: one zero byte per row", 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}},
        {"2 x 2: two zero bytes per row",
         2,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
        {"4 x 1: no padding", 4, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = encodeBmp(c.pixels, c.width, c.height);
        ASSERT_EQ(file.size(), 54 + c.data.size());
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()), c.data);
    }
}

TEST(BmpPixels, LastRowOfFullSizePictureEndsTheFile) {
    std::vector<std::uint8_t> pixels(786'432, 0);
    for (std::size_t column = 0; column < 512; ++column) {
        std::uint8_t* pixel = &pixels[(511 * 512 + column) * 3];
        pixel[0] = static_cast<std::uint8_t>(column); // red
        pixel[2] = 200;                               // blue
    }
    const std::vector<std::uint8_t> file = encodeBmp(pixels, 512, 512);
    ASSERT_EQ(file.size(), 786'486u);
    const std::size_t lastRow = file.size() - 1536;
    EXPECT_EQ(std::count(file.begin() + 54, file.begin() + static_cast<std::ptrdiff_t>(lastRow), 0), 511 * 1536);
    for (std::size_t column = 0; column < 512; ++column) {
        EXPECT_EQ(file[lastRow + 3 * column], 200) << "column " << column;
        EXPECT_EQ(file[lastRow + 3 * column + 2], static_cast<std::uint8_t>(column)) << "column " << column;
    }
}

TEST(BmpProduce, StopsWhenTheSinkRefuses) {
    const std::vector<std::uint8_t> pixels = numberedPixels(512, 512);
    std::size_t calls = 0;
    std::size_t bytes = 0;
    const bool complete = produceBmp(pixels, 512, 512, [&](std::span<const std::uint8_t> block) {
        ++calls;
        bytes += block.size();
        return calls < 2;
    });
    EXPECT_FALSE(complete);
    EXPECT_EQ(calls, 2u);
    EXPECT_LT(bytes, 786'486u);
}

TEST(BmpFile, OnDiskEqualsEncodedBytes) {
    TemporaryWorkingFolder folder;
    const std::vector<std::uint8_t> pixels = numberedPixels(6, 5);
    const BmpWriteResult result = writeBmp(pixels, "picture.bmp", 6, 5);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(readFileBytes("picture.bmp"), encodeBmp(pixels, 6, 5));
    EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
}

TEST(BmpFile, LongerOlderFileReplacedCompletely) {
    TemporaryWorkingFolder folder;
    writeFile("picture.bmp", std::vector<std::uint8_t>(5000, 0xAB));
    const std::vector<std::uint8_t> pixels = numberedPixels(3, 2);
    EXPECT_TRUE(writeBmp(pixels, "picture.bmp", 3, 2).written);
    EXPECT_EQ(readFileBytes("picture.bmp"), encodeBmp(pixels, 3, 2));
    EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
}

TEST(BmpFile, MissingFolderFailsAndCreatesNothing) {
    TemporaryWorkingFolder folder;
    const BmpWriteResult result = writeBmp(numberedPixels(3, 2), "images/00.bmp", 3, 2);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.error.find(std::strerror(ENOENT)), std::string::npos) << result.error;
    EXPECT_TRUE(folderEntries(".").empty());
}

TEST(BmpFile, TargetThatIsAFolderIsLeftAlone) {
    TemporaryWorkingFolder folder;
    fs::create_directory("picture.bmp");
    writeFile("picture.bmp/inside", {1, 2, 3});
    const BmpWriteResult result = writeBmp(numberedPixels(3, 2), "picture.bmp", 3, 2);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(fs::is_directory("picture.bmp"));
    EXPECT_EQ(folderEntries("picture.bmp"), std::set<std::string>{"inside"});
    EXPECT_EQ(readFileBytes("picture.bmp/inside"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
}

std::string hexSuffix(std::uint64_t suffix) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(suffix));
    return digits;
}

// Names that killed earlier runs with this process id left behind, in the
// form of older versions (a count from 0) and of this one (random digits,
// here the very digits the suffix source hands out first).
TEST(BmpFile, StaleTemporaryNamesNeverBlockAWrite) {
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
    const Case cases[] = {
        {"1000 names counted from 0", oldForm, false},
        {"the first 1000 random names taken", newForm, true},
        {"both",
         [&] {
             std::vector<std::string> both = oldForm;
             both.insert(both.end(), newForm.begin(), newForm.end());
             return both;
         }(),
         true},
    };
    const std::vector<std::uint8_t> pixels = numberedPixels(6, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingFolder folder;
        std::set<std::string> expected{"picture.bmp"};
        const std::string prefix = "picture.bmp.partial-" + std::to_string(::getpid()) + "-";
        for (const std::string& leftover : c.leftovers) {
            writeFile(prefix + leftover, {9});
            expected.insert(prefix + leftover);
        }
        BmpWriteOptions options;
        std::uint64_t next = 0;
        if (c.countingSuffix) {
            options.nameSuffix = [&] { return next++; };
        }
        const BmpWriteResult result = writeBmp(pixels, "picture.bmp", 6, 5, options);
        EXPECT_TRUE(result.written) << result.error;
        EXPECT_EQ(readFileBytes("picture.bmp"), encodeBmp(pixels, 6, 5));
        EXPECT_EQ(folderEntries("."), expected);
        for (const std::string& leftover : c.leftovers) {
            ASSERT_EQ(readFileBytes(prefix + leftover), std::vector<std::uint8_t>{9}) << leftover;
        }
    }
}

// A file-size limit below the picture's size makes a write fail partway; the
// child process reports the result through its exit status.
TEST(BmpFile, WriteFailingMidwayKeepsOlderFileAndLeavesNoTemporary) {
    TemporaryWorkingFolder folder;
    const std::vector<std::uint8_t> older(3000, 0x5A);
    writeFile("picture.bmp", older);
    const std::vector<std::uint8_t> pixels = numberedPixels(512, 512);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100'000, 100'000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(3);
        }
        const BmpWriteResult result = writeBmp(pixels, "picture.bmp", 512, 512);
        ::_exit(result.written ? 1 : result.error.empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as written, 2: no reason given, 3: no limit set";

    EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(readFileBytes("picture.bmp"), older);
}

bool temporaryNameVisible() {
    for (const std::string& name : folderEntries(".")) {
        if (name.find(".partial-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A signal raised at each moment of a write, in a forked child whose signals
// are set up as the program sets them up: the child ends by that signal, and
// no temporary name is left. Before the naming window the older file stays;
// a signal inside it waits until the new file has its name.
TEST(BmpFile, SignalDuringAWriteLeavesNoTemporaryName) {
    struct Moment {
        const char* name;
        BmpWriteStage stage;
        int occurrence;     // which call at that stage
        bool nameOnUnnamed; // a temporary name exists then on the unnamed path
        bool replaced;      // the new picture is in place afterwards
    };
    const Moment moments[] = {
        {"before the first block", BmpWriteStage::Opened, 1, false, false},
        {"after the third block", BmpWriteStage::BlockWritten, 3, false, false},
        {"after the last block", BmpWriteStage::Written, 1, false, false},
        {"while naming", BmpWriteStage::Naming, 1, true, true},
    };
    struct Signal {
        int number;
        const char* name;
    };
    const Signal signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    const std::vector<std::uint8_t> older(3000, 0x5A);
    const std::vector<std::uint8_t> pixels = numberedPixels(512, 512);
    const std::vector<std::uint8_t> encoded = encodeBmp(pixels, 512, 512);
    TemporaryWorkingFolder probe;
    const bool offered = unnamedFilesOffered();
    for (const bool unnamed : {true, false}) {
        if (unnamed && !offered) {
            continue;
        }
        for (const Moment& moment : moments) {
            for (const Signal& signal : signals) {
                SCOPED_TRACE(std::string(unnamed ? "unnamed file, " : "named temporary file, ") + moment.name + ", " +
                             signal.name);
                TemporaryWorkingFolder folder;
                writeFile("picture.bmp", older);
                int seen[2];
                ASSERT_EQ(::pipe(seen), 0);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(seen[0]);
                    sigset_t none;
                    sigemptyset(&none);
                    ::sigprocmask(SIG_SETMASK, &none, nullptr);
                    for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
                        std::signal(each, SIG_DFL);
                    }
                    removeTemporaryFileOnSignals();
                    BmpWriteOptions options;
                    options.unnamedFile = unnamed;
                    int calls = 0;
                    options.observe = [&](BmpWriteStage stage) {
                        if (stage == moment.stage && ++calls == moment.occurrence) {
                            // Tells the test whether a temporary name was visible.
                            const char visible = temporaryNameVisible() ? 'y' : 'n';
                            [[maybe_unused]] const ssize_t ignored = ::write(seen[1], &visible, 1);
                            ::raise(signal.number);
                        }
                    };
                    const BmpWriteResult result = writeBmp(pixels, "picture.bmp", 512, 512, options);
                    ::_exit(result.written ? 0 : 1);
                }
                ::close(seen[1]);
                char visible = '?';
                EXPECT_EQ(::read(seen[0], &visible, 1), 1);
                ::close(seen[0]);
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with status " << WEXITSTATUS(status);
                EXPECT_EQ(WTERMSIG(status), signal.number);
                EXPECT_EQ(visible, unnamed && !moment.nameOnUnnamed ? 'n' : 'y');
                EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
                EXPECT_EQ(readFileBytes("picture.bmp"), moment.replaced ? encoded : older);
            }
        }
    }
    if (!offered) {
        GTEST_SKIP() << "only the named temporary file tested: the file system of " << probe.path
                     << " offers no files without a name";
    }
}

// What the new-handler does on its way out when memory runs out mid-write:
// the named file in progress goes, the older file stays.
TEST(BmpFile, NamedFileInProgressRemovedOnRequest) {
    TemporaryWorkingFolder folder;
    const std::vector<std::uint8_t> older(3000, 0x5A);
    writeFile("picture.bmp", older);
    BmpWriteOptions options;
    options.unnamedFile = false;
    int blocks = 0;
    bool visibleBefore = false;
    options.observe = [&](BmpWriteStage stage) {
        if (stage == BmpWriteStage::BlockWritten && ++blocks == 2) {
            visibleBefore = temporaryNameVisible();
            removeTemporaryFileInProgress();
        }
    };
    EXPECT_FALSE(writeBmp(numberedPixels(512, 512), "picture.bmp", 512, 512, options).written);
    EXPECT_TRUE(visibleBefore);
    EXPECT_EQ(folderEntries("."), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(readFileBytes("picture.bmp"), older);
}

} // namespace
} // namespace huespiral
