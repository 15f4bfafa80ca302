// The files of an extraction: compared, written or skipped, with the console line of each.
//
// A stored name is walked from the output folder one component at a time: each folder is opened
// relative to its parent with O_NOFOLLOW|O_DIRECTORY (made with mkdirat when missing), and the
// file itself is looked at with fstatat and opened with O_NOFOLLOW, so that a symbolic link
// already below the output folder can lead neither a new file nor a comparison outside it. Only
// a regular file is opened for comparison (with O_NONBLOCK, and checked again with fstat once
// open), so that a FIFO or a device in a file's place never blocks the run. Every name reaches
// the console through displayName().
#include "frontend/extract_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/command_line.h"
#include "frontend/console_events.h"
#include "frontend/display_name.h"
#include "frontend/interrupt_cleanup.h"
#include "frontend/system_error.h"

namespace {
// A folder below the output folder: searched, never followed through a link.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// "name: why, skipping" on the error stream, after what standard output holds so far.
void reportSkip(const std::string& shown, const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s, skipping\n", shown.c_str(), why);
}

// Why a stored name cannot be extracted whatever the disk holds, or null. A header line cannot
// carry CR, LF or 0x1A, so no archive of this program holds such a name; an empty name, or one
// ending in "/", names a folder at most, never a file.
const char* nameProblem(const std::string& name) {
    for (const char c : name)
        if (c == '\r' || c == '\n' || c == '\x1a' || c == 0) return "name holds CR, LF or 0x1A";
    if (name.empty() || name.back() == '/') return "names no file";
    return nullptr;
}

// Blocks the signals that remove the partial output, so that a file is never created without
// being registered for removal.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// Erases the live progress display before a line is printed.
void clearConsoleLine() {
    if (ConsoleEvents* console = currentConsole()) console->erase();
}
}  // namespace

// Compares the decoded bytes with an existing file, or writes them to a new one.
class ExtractFiles::Sink : public lurvik::ByteSink {
public:
    Sink(FILE* f, bool comparing) : file(f), comparing(comparing) {}
    bool write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (comparing) {
            for (size_t k = 0; k < size; ++k, ++position) {
                if (differ) continue;
                const int a = std::getc(file);
                if (a != p[k]) {
                    std::printf("differ at %ld: file=%d archive=%d\n", static_cast<long>(position), a, p[k]);
                    differ = true;
                }
            }
            return true;
        }
        // After a failed write the bytes are still decoded, to stay in step.
        if (error == 0 && std::fwrite(p, 1, size, file) != size) error = errno ? errno : EIO;
        position += static_cast<int64_t>(size);
        return error == 0;
    }

    FILE* file;
    bool comparing;
    bool differ = false;
    int error = 0;
    int64_t position = 0;
};

ExtractFiles::ExtractFiles(const char* outputDir, MemoryStats* stats)
    : outputDir_(outputDir), folderEnd_(0), stats_(stats) {
    // Normally outputDir_ is the folder and a "/"; a drive prefix ("C:") has no "/" and is kept
    // in front of the stored names, in the current folder.
    if (const char* slash = std::strrchr(outputDir, '/')) folderEnd_ = slash - outputDir + 1;
}

ExtractFiles::~ExtractFiles() {
    abandon();
    if (folder_ >= 0) close(folder_);
}

void ExtractFiles::closeParent() {
    if (parent_ >= 0 && parent_ != folder_) close(parent_);
    parent_ = -1;
}

void ExtractFiles::abandon() {
    if (sink_) {
        std::fclose(sink_->file);
        if (!sink_->comparing) {
            unlinkat(parent_, leaf_->c_str(), 0);
            clearPartialOutput();
        }
        allDone_ = false;
    }
    sink_.reset();
    closeParent();
    skipping_ = false;
}

int ExtractFiles::outputFolder() {
    if (folder_ >= 0) return folder_;
    std::string name(outputDir_, static_cast<size_t>(folderEnd_ > 1 ? folderEnd_ - 1 : folderEnd_));
    if (name.empty()) name = ".";
    folder_ = open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == ENOENT) {
        // The folders of the path as the user named it, from the outermost in (links followed).
        for (size_t k = 1; k <= name.size(); ++k) {
            if (k < name.size() && name[k] != '/') continue;
            const std::string folder = name.substr(0, k);
            if (mkdir(folder.c_str(), 0777) == 0)
                std::printf("Created directory %s\n", displayName(folder.c_str()).c_str());
        }
        folder_ = open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder_ < 0) reportSystemError(shown_.c_str());
    return folder_;
}

int ExtractFiles::walkToParent() {
    int dir = outputFolder();
    if (dir < 0) return -1;
    const char* path = path_->c_str();
    int64_t start = folderEnd_;
    for (int64_t k = start; path[k]; ++k) {
        if (path[k] != '/') continue;
        const std::string component(path + start, static_cast<size_t>(k - start));
        const std::string upTo(path, static_cast<size_t>(k));  // the folder's path, for messages
        start = k + 1;
        if (component.empty() || component == ".") continue;
        int next = openat(dir, component.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT) {
            if (mkdirat(dir, component.c_str(), 0777) == 0) {
                std::printf("Created directory %s\n", displayName(upTo.c_str()).c_str());
            } else if (errno != EEXIST) {
                reportSystemError(shown_.c_str());
                if (dir != folder_) close(dir);
                return -1;
            }
            next = openat(dir, component.c_str(), kFolderFlags);
        }
        if (next < 0) {
            const int error = errno;
            struct stat st;
            if (fstatat(dir, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                reportSkip(displayName(upTo.c_str()), "a symbolic link is in the way");
            else
                reportSystemError(shown_.c_str(), error);
        }
        if (dir != folder_) close(dir);
        if (next < 0) return -1;
        dir = next;
    }
    leaf_.reset(new String(stats_, path + start));
    return dir;
}

lurvik::ByteSink* ExtractFiles::skip(long size) {
    closeParent();
    std::printf("Skipping %s %ld -> ", shown_.c_str(), size);
    skipping_ = true;
    return nullptr;
}

lurvik::ByteSink* ExtractFiles::openLeaf(long size) {
    const char* leaf = leaf_->c_str();
    struct stat st;
    if (fstatat(parent_, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            reportSkip(shown_, "a symbolic link is in the way");
            return skip(size);
        }
        if (!S_ISREG(st.st_mode)) {
            reportSkip(shown_, "not a regular file");
            return skip(size);
        }
        const int fd = openat(parent_, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // What was opened may have replaced what was looked at.
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                close(fd);
                reportSkip(shown_, "not a regular file");
                return skip(size);
            }
            FILE* existing = fdopen(fd, "rb");
            if (!existing) {
                reportSystemError(shown_.c_str());
                close(fd);
                return skip(size);
            }
            std::printf("Comparing %s %ld -> ", shown_.c_str(), size);
            sink_.reset(new Sink(existing, true));
            return sink_.get();
        }
        if (errno == ELOOP) {
            reportSkip(shown_, "a symbolic link is in the way");
            return skip(size);
        }
        // A file that exists but cannot be read is not compared: the exclusive creation below
        // fails, and its error is the one reported.
    } else if (errno != ENOENT) {
        reportSystemError(shown_.c_str());
        return skip(size);
    }
    int fd;
    int error;
    {
        // Registered for removal from its creation on, until it is closed complete.
        SignalsHeld held;
        fd = openat(parent_, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = errno;
        if (fd >= 0) setPartialOutput(path_->c_str());
    }
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) {
            error = errno;
            close(fd);
            unlinkat(parent_, leaf, 0);
            clearPartialOutput();
        }
        reportSystemError(shown_.c_str(), error);
        return skip(size);
    }
    std::printf("Extracting %s %ld -> ", shown_.c_str(), size);
    sink_.reset(new Sink(f, false));
    return sink_.get();
}

lurvik::ByteSink* ExtractFiles::begin(size_t, const lurvik::EntryInfo& entry) {
    abandon();  // an entry whose end() never came
    clearConsoleLine();
    path_.reset(new String(stats_, outputDir_));
    path_->append(entry.name.c_str());
    shown_ = displayName(path_->c_str());
    const long size = static_cast<long>(entry.size);
    if (!storedNameIsSafe(entry.name.c_str())) return skip(size);
    if (const char* problem = nameProblem(entry.name)) {
        reportSkip(shown_, problem);
        return skip(size);
    }
    parent_ = walkToParent();
    if (parent_ < 0) return skip(size);
    return openLeaf(size);
}

void ExtractFiles::end(size_t) {
    clearConsoleLine();
    if (skipping_) {
        std::printf("not extracted\n");
        allDone_ = false;
    } else if (sink_->comparing) {
        if (sink_->differ) {
            allDone_ = false;
        } else if (std::getc(sink_->file) != EOF) {
            std::printf("file is longer\n");
            allDone_ = false;
        } else {
            std::printf("identical   \n");
        }
        std::fclose(sink_->file);
    } else {
        int error = sink_->error;
        if (std::fclose(sink_->file) != 0 && error == 0) error = errno ? errno : EIO;
        if (error != 0) {
            unlinkat(parent_, leaf_->c_str(), 0);
            clearPartialOutput();
            reportSystemError(shown_.c_str(), error);
            std::printf("not extracted\n");
            allDone_ = false;
        } else {
            clearPartialOutput();
            std::printf("done        \n");
        }
    }
    sink_.reset();
    skipping_ = false;
    closeParent();
    path_.reset();
    leaf_.reset();
}
