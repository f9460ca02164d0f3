#include "image/publish.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/file_descriptor.h"

namespace huespiral {
namespace {

// The named temporary file in progress, for the signal and new-handlers.
// Both change only while signals are held back, so a handler finds either
// no name or the whole name of a file this process created and still owns.
// (Globals because a signal handler can reach nothing else.)
char temporaryInProgress[PATH_MAX];
volatile std::sig_atomic_t temporaryRecorded = 0;

// The innermost folder prepareFolder made, as an absolute path, and how
// many levels of it, up to the first that was there, it made; for the
// handlers and the end of the process, which remove those still empty.
char madeFolder[PATH_MAX];
std::size_t madeLevels = 0;
volatile std::sig_atomic_t madeRecorded = 0;

// Names tried before giving up; only a file system that refuses every name
// as existing gets this far, and the run must not hang on it.
constexpr unsigned NameAttempts = 100'000;
constexpr std::size_t SuffixDigits = 16; // hex digits of a temporary name's last part

void notify(const PublishOptions& options, PublishStage stage) {
    if (options.observe) {
        options.observe(stage);
    }
}

// Holds back every signal that can be held for its lifetime; one that
// arrives meanwhile is delivered when it ends.
struct SignalsHeld {
    sigset_t previous{};
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The folder a path's file lives in, and its name in there.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::span<const std::uint8_t> block, int& failure) {
    while (!block.empty()) {
        const ssize_t done = ::write(fd, block.data(), block.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            return false;
        }
        block = block.subspan(static_cast<std::size_t>(done));
    }
    return true;
}

// The whole file into fd, made ready to take the name: its bytes written
// and, where asked, on the disk, and the permission bits of the file it
// replaces. 0, or the error that keeps it from being published.
int fillFile(int fd, const std::string& path, const ByteProducer& produce, const PublishOptions& options) {
    notify(options, PublishStage::Opened);
    int failure = 0;
    const bool complete = produce([&](std::span<const std::uint8_t> block) {
        if (!writeAll(fd, block, failure)) {
            return false;
        }
        notify(options, PublishStage::BlockWritten);
        return true;
    });
    if (!complete) {
        return failure != 0 ? failure : EIO;
    }
    if (options.durability == Durability::Synced && ::fsync(fd) != 0) {
        return errno;
    }
    // Whoever made an older picture private keeps it private. Best effort:
    // without the older file's mode the new one keeps its own.
    struct stat older {};
    if (::stat(path.c_str(), &older) == 0 && S_ISREG(older.st_mode)) {
        ::fchmod(fd, older.st_mode & 07777);
    }
    return 0;
}

// After the rename: the folder's entry on the disk too. 0 or the error.
int syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

PublishResult published(const std::string& path, const PublishOptions& options) {
    PublishResult result{true, {}, {}};
    if (options.durability == Durability::Synced) {
        if (const int code = syncFolder(path); code != 0) {
            result.syncError = systemError("cannot sync its folder", code);
        }
    }
    return result;
}

// 64 random bits for a temporary name. Without the system's random source
// the clock and a count still differ between attempts and between runs.
std::uint64_t systemNameSuffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    static std::uint64_t count = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ++count;
    return (static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec)) ^
           (count * 0x9E37'79B9'7F4A'7C15u);
}

constexpr char TemporaryMark[] = ".partial-";

// PATH.partial-PID-SUFFIX, the suffix in sixteen hex digits. The random part
// keeps names apart from what earlier runs with the same process id (PID 1
// in a container, say) left behind when they were killed.
std::string temporaryName(const std::string& path, const PublishOptions& options) {
    const std::uint64_t suffix = options.nameSuffix ? options.nameSuffix() : systemNameSuffix();
    char digits[SuffixDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(suffix));
    return path + TemporaryMark + std::to_string(::getpid()) + "-" + digits;
}

// The process id in `rest`, "PID-SUFFIX" as temporaryName writes it; 0 when
// rest has another form.
pid_t ownerOf(const std::string& rest) {
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest[0] == '0' || rest.size() - dash - 1 != SuffixDigits) {
        return 0;
    }
    long long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9' || pid > INT_MAX / 10) {
            return 0;
        }
        pid = pid * 10 + (rest[i] - '0');
    }
    for (std::size_t i = dash + 1; i < rest.size(); ++i) {
        const bool hexDigit = (rest[i] >= '0' && rest[i] <= '9') || (rest[i] >= 'a' && rest[i] <= 'f');
        if (!hexDigit) {
            return 0;
        }
    }
    return pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

void endAfterRemovingTemporary(int signal) {
    removeTemporaryFileInProgress();
    // The signal stays blocked until this handler returns; then, back at its
    // default, it ends the process the conventional way (128 + its number).
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

// Every signal whose default action ends the process and that a handler can
// catch: SIGKILL and SIGSTOP cannot be, the others stop, continue or are
// ignored by default.
std::vector<int> endingSignals() {
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                             SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGIO,  SIGSYS, SIGPROF, SIGVTALRM};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

#ifdef O_TMPFILE
// Gives the open file without a name the name `name`: through /proc, or,
// without /proc, through the descriptor itself, which the system allows only
// to privileged processes.
bool linkUnnamed(int fd, const std::string& name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

struct UnnamedPublication {
    bool fallBack = false; // no file without a name, or no way to name it
    PublishResult result;
};

// The file written into a file without a name in the target's folder, which
// then, with catchable signals held back, takes a temporary name, is closed
// and is renamed over the target. No catchable signal can leave the
// temporary name; SIGKILL in that instant can, as a complete file.
UnnamedPublication publishUnnamed(const std::string& path, const ByteProducer& produce, const PublishOptions& options) {
    // Any refusal (not offered by the file system or the kernel, or the
    // folder missing or read-only) falls back; the named file then meets the
    // same condition and reports it in the usual words.
    OpenFile file{::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        return {true, {}};
    }
    if (const int failure = fillFile(file.fd, path, produce, options); failure != 0) {
        return {false, {false, systemError("cannot write", failure), {}}};
    }
    notify(options, PublishStage::Written);
    for (unsigned attempt = 1;; ++attempt) {
        const std::string temporary = temporaryName(path, options);
        const SignalsHeld held;
        if (!linkUnnamed(file.fd, temporary)) {
            if (errno == EEXIST && attempt < NameAttempts) {
                continue;
            }
            return {true, {}};
        }
        notify(options, PublishStage::Naming);
        // Closed before the rename: an error the file system keeps for the
        // close still keeps the older file.
        if (const int failure = file.close(); failure != 0) {
            ::unlink(temporary.c_str());
            return {false, {false, systemError("cannot write", failure), {}}};
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            return {false, {false, systemError("cannot replace", code), {}}};
        }
        break;
    }
    return {false, published(path, options)};
}
#endif

// The named temporary file of a publication, recorded for the handlers
// while it exists; removed on the way out unless it was renamed.
struct RecordedTemporary {
    std::string name;
    ~RecordedTemporary() {
        if (temporaryRecorded != 0) {
            const SignalsHeld held;
            ::unlink(name.c_str());
            temporaryRecorded = 0;
        }
    }
};

// The file written into a named temporary file beside the target, renamed
// over it once complete. Catchable signals remove it on the way out
// (removeTemporaryFileOnSignals), as does the new-handler; SIGKILL leaves it.
PublishResult publishNamed(const std::string& path, const ByteProducer& produce, const PublishOptions& options) {
    // The temporary name lives in the target's own folder, so the rename
    // stays on one file system and is atomic.
    RecordedTemporary temporary;
    OpenFile file;
    for (unsigned attempt = 1; file.fd < 0; ++attempt) {
        std::string name = temporaryName(path, options);
        if (name.size() >= sizeof temporaryInProgress) {
            return {false, systemError("cannot create", ENAMETOOLONG), {}};
        }
        int code = 0;
        {
            // Created and recorded as one step: a signal between the two
            // would leave the file unknown to the handler.
            const SignalsHeld held;
            file.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            code = errno;
            if (file.fd >= 0) {
                std::memcpy(temporaryInProgress, name.c_str(), name.size() + 1);
                temporaryRecorded = 1;
                temporary.name = std::move(name);
            }
        }
        if (file.fd < 0 && (code != EEXIST || attempt == NameAttempts)) {
            return {false, systemError("cannot create", code), {}};
        }
    }
    int failure = fillFile(file.fd, path, produce, options);
    if (const int closing = file.close(); failure == 0) {
        failure = closing;
    }
    if (failure != 0) {
        return {false, systemError("cannot write", failure), {}};
    }
    notify(options, PublishStage::Written);
    const SignalsHeld held;
    notify(options, PublishStage::Naming);
    if (std::rename(temporary.name.c_str(), path.c_str()) != 0) {
        return {false, systemError("cannot replace", errno), {}};
    }
    temporaryRecorded = 0;
    return published(path, options);
}

// The folders prepareFolder made, innermost first, as long as they are
// empty: rmdir removes nothing else, so a picture written meanwhile, by this
// run or any other, keeps its folder.
void removeMadeFoldersLeftEmpty() noexcept {
    if (madeRecorded == 0) {
        return;
    }
    char path[PATH_MAX];
    std::memcpy(path, madeFolder, sizeof path);
    for (std::size_t level = 0; level < madeLevels; ++level) {
        if (::rmdir(path) != 0) {
            break;
        }
        char* slash = std::strrchr(path, '/');
        if (slash == nullptr || slash == path) {
            break;
        }
        *slash = '\0';
    }
    madeRecorded = 0;
}

void recordMadeFolders(const std::filesystem::path& innermost, std::size_t levels) {
    static bool atExit = false;
    if (!atExit) {
        atExit = std::atexit([] { removeMadeFoldersLeftEmpty(); }) == 0;
    }
    std::error_code error;
    const std::string path = std::filesystem::absolute(innermost, error).lexically_normal().string();
    const SignalsHeld held;
    if (error || path.size() >= sizeof madeFolder) {
        madeRecorded = 0;
        return;
    }
    std::memcpy(madeFolder, path.c_str(), path.size() + 1);
    madeLevels = levels;
    madeRecorded = 1;
}

} // namespace

PublishResult publishFile(const std::string& path, const ByteProducer& produce, const PublishOptions& options) {
#ifdef O_TMPFILE
    if (options.unnamedFile) {
        UnnamedPublication attempt = publishUnnamed(path, produce, options);
        if (!attempt.fallBack) {
            return attempt.result;
        }
    }
#endif
    return publishNamed(path, produce, options);
}

void removeTemporaryFileOnSignals() {
    for (const int signal : endingSignals()) {
        struct sigaction current {};
        // Ignored signals stay ignored; a handler already there (a
        // sanitizer's, say) has its own reasons.
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = endAfterRemovingTemporary;
        // Another of these signals waits until the file is gone.
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void removeTemporaryFileInProgress() noexcept {
    if (temporaryRecorded != 0) {
        ::unlink(temporaryInProgress);
        temporaryRecorded = 0;
    }
    removeMadeFoldersLeftEmpty();
}

std::string prepareFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path start = fs::path(folder).lexically_normal();
    if (!start.has_filename()) {
        start = start.parent_path(); // "dir/" is "dir"
    }
    // The folders missing, innermost first, up to the first name that is
    // there in any form.
    std::vector<fs::path> missing;
    for (fs::path path = start; !path.empty(); path = path.parent_path()) {
        std::error_code error;
        const fs::file_type type = fs::symlink_status(path, error).type();
        if (type == fs::file_type::symlink && fs::status(path, error).type() == fs::file_type::not_found) {
            // mkdir would say only "File exists" of it.
            const fs::path target = fs::read_symlink(path, error);
            return folder + ": " + (path == start ? std::string() : path.string() + " is ") + "a symbolic link to " +
                   (error ? std::string("nothing") : target.string() + ", which does not exist");
        }
        if (type != fs::file_type::not_found) {
            break;
        }
        missing.push_back(path);
        if (path == path.parent_path()) {
            break;
        }
    }
    // Only what this call made is taken away again, innermost first.
    std::vector<fs::path> made;
    auto failWith = [&](int code) {
        for (auto path = made.rbegin(); path != made.rend(); ++path) {
            ::rmdir(path->c_str());
        }
        return folder + ": " + std::strerror(code);
    };
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        if (::mkdir(path->c_str(), 0777) == 0) {
            made.push_back(*path);
            continue;
        }
        const int code = errno;
        std::error_code error;
        // Made meanwhile by another process: there, and not this one's.
        if (code != EEXIST || !fs::is_directory(*path, error)) {
            return failWith(code);
        }
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return failWith(error ? error.value() : ENOTDIR);
    }
    // The pictures are new files in the folder: writing and searching it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return failWith(errno);
    }
    if (!made.empty()) {
        recordMadeFolders(made.back(), made.size());
    }
    return {};
}

std::vector<std::string> removeLeftoverTemporaries(std::span<const std::string> paths, std::int64_t nowSeconds) {
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        folders.insert(folderOf(path));
    }
    std::vector<std::string> removed;
    for (const std::string& folder : folders) {
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            continue;
        }
        const int folderFd = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            // Most entries are no temporary at all; only those are held
            // against every path, which a run of many frames has many of.
            if (name.find(TemporaryMark) == std::string::npos) {
                continue;
            }
            pid_t owner = 0;
            for (const std::string& path : paths) {
                const std::string prefix = baseNameOf(path) + TemporaryMark;
                if (folderOf(path) == folder && name.starts_with(prefix)) {
                    owner = ownerOf(name.substr(prefix.size()));
                    break;
                }
            }
            struct stat status {};
            if (owner == 0 || ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode) || nowSeconds - status.st_mtime < LeftoverAge) {
                continue;
            }
            // ESRCH only: a process of another user answers EPERM, and runs.
            if (::kill(owner, 0) == 0 || errno != ESRCH) {
                continue;
            }
            if (::unlinkat(folderFd, entry->d_name, 0) == 0) {
                removed.push_back(folder + "/" + name);
            }
        }
        ::closedir(listing);
    }
    return removed;
}

} // namespace huespiral
