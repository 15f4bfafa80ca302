// Property: extracting any archive of level 0..3 never crashes, reads or writes only the archive and
// paths inside its output folder, never changes a file that existed before, and ends with status 0 or 1.
//
// Each input is written as an archive and extracted by the program's own main routine (lurvik -d,
// the front end that drives the library) into an output folder that already holds files (so
// stored names meet existing files too). Every run of the main routine makes its own reader with
// a fresh coding run, so every input is extracted in this process from a real run's initial
// state, and nothing of one input reaches the next. Every fopen, open, openat, mkdir, mkdirat,
// remove, unlink, unlinkat, rename and renameat of the program passes through the checks below
// (the build links them with --wrap; a path relative to a folder descriptor is resolved through
// /proc/self/fd). After the run, the files outside the output folder and the ones that were there
// before are compared with what they held, and the process may hold no descriptor it did not hold
// before. Levels above 3 are rejected (their tables are too big for fast runs);
// LURVIK_FUZZ_LEVEL=L pins the level: archives of level 0 and L only (0: level 0 only).
#include <cerrno>
#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include <limits.h>
#include <signal.h>

#include "frontend/archiver.h"
#include "fuzz_support.h"
#include "lurvik/lurvik.hpp"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
int __real_open(const char* path, int flags, ...);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkdirat(int dir, const char* path, mode_t mode);
int __real_remove(const char* path);
int __real_unlink(const char* path);
int __real_unlinkat(int dir, const char* path, int flags);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
}

namespace {

struct Place {
    std::string root, archive, out, outPrefix;
    std::string artifactPrefix;  // libFuzzer writes its crash files here while a run is checked
    bool armed = false;          // a run of the program is in progress
    std::set<std::string> created;  // the files and folders this run made
    int pinnedLevel = -1;  // the one level above 0 accepted (0: none), -1: every level 0..3
    int64_t maxOutput = -1;  // the most bytes an accepted archive may say it holds (-1: any)
    bool outputAsBefore = false;  // the last run left the output folder as it found it
};

Place& place() {
    static Place p;
    return p;
}

struct Sentinel {
    const char* path;  // below the work folder
    const char* content;
};
// Files that exist before every run: two inside the output folder (a stored name may meet them,
// they must only be compared) and two beside it (no stored name may reach them).
const Sentinel kSentinels[] = {
    {"out/keep", "kept inside\n"},
    {"out/d/keep", "kept in a folder\n"},
    {"outside/keep", "kept beside\n"},
    {"keep", "kept above\n"},
};

bool hasDotDot(const std::string& rest) {
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return true;
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

// Paths here are absolute, as the program is given them or as resolved below.
bool insideOut(const std::string& path) {
    const Place& p = place();
    return path.compare(0, p.outPrefix.size(), p.outPrefix) == 0 && !hasDotDot(path.substr(p.outPrefix.size()));
}

// The output folder's own ancestors exist already: creating them again changes nothing.
bool ancestorOfOut(const std::string& path) {
    const std::string& out = place().out;
    const size_t n = path.size();
    return n <= out.size() && out.compare(0, n, path) == 0 && (n == out.size() || out[n] == '/');
}

// The path that path names relative to the folder descriptor dir (AT_FDCWD: the current folder).
std::string resolve(int dir, const char* path) {
    if (path[0] == '/') return path;
    char folder[PATH_MAX + 1];
    if (dir == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder)) fuzzing::fail("getcwd failed");
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        const ssize_t n = readlink(link, folder, PATH_MAX);
        if (n <= 0) return "(descriptor " + std::to_string(dir) + ")/" + path;
        folder[n] = 0;
    }
    return std::string(folder) + "/" + path;
}

bool isArtifact(const std::string& path) {
    const std::string& prefix = place().artifactPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const char* name = path.c_str() + prefix.size();
    for (const char* kind : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
        if (std::strncmp(name, kind, std::strlen(kind)) == 0) return true;
    return false;
}

// The files outside the work folder that the program reads: its memory limit, and the load (the
// processors free for the threads that fill its tables).
bool systemFileRead(const std::string& path) {
    return path == "/sys/fs/cgroup/memory.max" || path == "/proc/loadavg";
}

[[noreturn]] void violation(const char* what, const std::string& path) {
    place().armed = false;
    fuzzing::fail("%s \"%s\"", what, path.c_str());
}

// The level the archive's header names, as the library reads it; -1 when it is no archive.
struct HeaderFacts {
    int level;          // -1: not an archive
    int64_t totalSize;  // the bytes its readable entry lines add up to (at most INT64_MAX)
};

HeaderFacts headerFacts(const uint8_t* data, size_t size) {
    lurvik::MemorySource source(data, size);
    lurvik::ArchiveReader reader;
    if (reader.open(source, size) == lurvik::Status::NotAnArchive) return {-1, 0};
    int64_t total = 0;
    for (const lurvik::EntryInfo& e : reader.entries())
        total = e.size > INT64_MAX - total ? INT64_MAX : total + e.size;
    return {reader.level(), total};
}

void putSentinels() {
    const Place& p = place();
    for (const Sentinel& s : kSentinels) {
        const std::string path = p.root + "/" + s.path;
        if (!fuzzing::writeFile(path, s.content, std::strlen(s.content))) fuzzing::fail("cannot write %s", path.c_str());
    }
}

// The names directly in folder, with "/" after folders.
std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat st;
            const std::string path = folder + "/" + e->d_name;
            if (lstat(path.c_str(), &st) != 0) continue;
            names.insert(std::string(e->d_name) + (S_ISDIR(st.st_mode) ? "/" : ""));
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                fuzzing::fail("extraction made %s, which is neither a file nor a folder", path.c_str());
        }
        closedir(dir);
    }
    return names;
}

// What a folder's or file's metadata says of it: a folder that gains or loses an entry changes its
// size (on tmpfs), link count or times.
struct Stamp {
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;
    timespec modified{}, changed{};
    bool operator==(const Stamp& o) const {
        return inode == o.inode && size == o.size && links == o.links && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

Stamp stampOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) fuzzing::fail("%s is gone", path.c_str());
    Stamp s;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.links = st.st_nlink;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

// The stamps taken before a run.
struct Before {
    Stamp root, outside, archive, out, outD;
};

// Checks the work folder after a run; true when the output folder is as it was before the run.
// (Every open, folder made and removal of the program passes the checks of the wrappers below
// first; these checks look once more, at the result.)
bool checkAfterRun(const Before& before, uint64_t run) {
    const Place& p = place();
    if (!(stampOf(p.archive) == before.archive)) fuzzing::fail("the archive changed");
    std::string content;
    for (const Sentinel& s : kSentinels) {
        if (!fuzzing::readFile(p.root + "/" + s.path, content) || content != s.content)
            fuzzing::fail("the existing file %s changed", s.path);
    }
    // Beside the output folder: the stamps every run, the names themselves now and then.
    if (!(stampOf(p.root) == before.root) ||
        ((run & 255) == 0 && listing(p.root) != std::set<std::string>{"a.lurvik", "out/", "outside/", "keep"}))
        fuzzing::fail("extraction added a name beside the output folder");
    if (!(stampOf(p.root + "/outside") == before.outside) ||
        ((run & 255) == 0 && listing(p.root + "/outside") != std::set<std::string>{"keep"}))
        fuzzing::fail("extraction wrote beside the output folder");
    return stampOf(p.out) == before.out && stampOf(p.out + "/d") == before.outD;
}

// Removes the output folder after a run that added to it; everything there must be a file or a
// folder (the program makes nothing else).
void clearOutput(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : listing(path)) clearOutput(path + "/" + (name.back() == '/' ? name.substr(0, name.size() - 1) : name));
        if (rmdir(path.c_str()) != 0) fuzzing::fail("cannot remove %s", path.c_str());
    } else if (unlink(path.c_str()) != 0) {
        fuzzing::fail("cannot remove %s", path.c_str());
    }
}

// The descriptors this process holds.
std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) fuzzing::fail("cannot list /proc/self/fd");
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) fds.insert(std::atoi(e->d_name));
    closedir(dir);
    return fds;
}

// Checks a file about to be opened (path resolved); exclusive: it is only created, never opened
// when it exists.
void checkOpen(const std::string& path, bool writes, bool exclusive) {
    const Place& p = place();
    if (!writes) {
        if (path != p.archive && path != p.out && !insideOut(path) && !systemFileRead(path))
            violation("read outside the output folder:", path);
        return;
    }
    if (!insideOut(path)) violation("write outside the output folder:", path);
    // (Opening an existing folder for writing fails and changes nothing.)
    struct stat st;
    if (!exclusive && lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        violation("an existing file opened for writing:", path);
}

void checkMkdir(const std::string& path) {
    if (!insideOut(path) && !ancestorOfOut(path)) violation("a folder made outside the output folder:", path);
}

void checkRemove(const std::string& path) {
    if (place().created.count(path) == 0) violation("a file removed that this run did not create:", path);
}

// open and openat of path relative to dir: checked, and what they create noted.
template <class Open>
int checkedOpen(int dir, const char* name, int flags, Open realOpen) {
    Place& p = place();
    if (!p.armed) return realOpen();
    const std::string path = resolve(dir, name);
    if (isArtifact(path)) return realOpen();
    const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
    checkOpen(path, writes, (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL));
    const int fd = realOpen();
    if (fd >= 0 && writes) p.created.insert(path);
    return fd;
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The signals whose handling the program installs for its run; the fuzzer's own are put back after
// every run.
const int kProgramSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t kProgramSignalCount = sizeof kProgramSignals / sizeof kProgramSignals[0];

}  // namespace

extern "C" {
FILE* __wrap_fopen(const char* path, const char* mode) {
    Place& p = place();
    if (!p.armed) return __real_fopen(path, mode);
    const std::string where = resolve(AT_FDCWD, path);
    if (isArtifact(where)) return __real_fopen(path, mode);
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    checkOpen(where, writes, std::strchr(mode, 'x') != nullptr);
    FILE* f = __real_fopen(path, mode);
    if (f && writes) p.created.insert(where);
    return f;
}

int __wrap_open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return checkedOpen(AT_FDCWD, path, flags, [&] { return __real_open(path, flags, mode); });
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return checkedOpen(dir, path, flags, [&] { return __real_openat(dir, path, flags, mode); });
}

int __wrap_mkdir(const char* path, mode_t mode) {
    Place& p = place();
    if (!p.armed) return __real_mkdir(path, mode);
    const std::string where = resolve(AT_FDCWD, path);
    checkMkdir(where);
    const int rc = __real_mkdir(path, mode);
    if (rc == 0) p.created.insert(where);
    return rc;
}

int __wrap_mkdirat(int dir, const char* path, mode_t mode) {
    Place& p = place();
    if (!p.armed) return __real_mkdirat(dir, path, mode);
    const std::string where = resolve(dir, path);
    checkMkdir(where);
    const int rc = __real_mkdirat(dir, path, mode);
    if (rc == 0) p.created.insert(where);
    return rc;
}

int __wrap_remove(const char* path) {
    if (place().armed) checkRemove(resolve(AT_FDCWD, path));
    return __real_remove(path);
}

int __wrap_unlink(const char* path) {
    if (place().armed) checkRemove(resolve(AT_FDCWD, path));
    return __real_unlink(path);
}

int __wrap_unlinkat(int dir, const char* path, int flags) {
    if (place().armed) checkRemove(resolve(dir, path));
    return __real_unlinkat(dir, path, flags);
}

int __wrap_rename(const char* from, const char* to) {
    if (place().armed) violation("a file renamed by an extraction:", resolve(AT_FDCWD, from));
    return __real_rename(from, to);
}

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (place().armed) violation("a file renamed by an extraction:", resolve(fromDir, from));
    return __real_renameat(fromDir, from, toDir, to);
}

int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Place& p = place();
    for (int i = 1; i < *argc; ++i) {
        const char* a = (*argv)[i];
        if (std::strncmp(a, "-artifact_prefix=", 17) == 0) p.artifactPrefix = a + 17;
    }
    if (const char* l = std::getenv("LURVIK_FUZZ_LEVEL")) p.pinnedLevel = std::atoi(l);
    if (const char* m = std::getenv("LURVIK_FUZZ_MAX_OUTPUT")) p.maxOutput = std::atoll(m);
    return 0;
}

namespace {
// The work folder, made by the process that runs the inputs (not by a libFuzzer -jobs parent).
void makeWorkFolder() {
    Place& p = place();
    // As the resolved paths spell it, with no link on the way.
    char real[PATH_MAX];
    if (!realpath(fuzzing::makeWorkDir("extract").c_str(), real)) fuzzing::fail("realpath failed");
    p.root = real;
    p.archive = p.root + "/a.lurvik";
    p.out = p.root + "/out";
    p.outPrefix = p.out + "/";
    if (mkdir((p.root + "/outside").c_str(), 0777) != 0) fuzzing::fail("cannot make the work folders");
    // The program's messages are not needed.
    if (!std::freopen("/dev/null", "w", stdout)) fuzzing::fail("cannot silence the standard output");
}
}  // namespace

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Place& p = place();
    if (p.root.empty()) makeWorkFolder();
    const HeaderFacts facts = headerFacts(data, size);
    const int l = facts.level;
    if (l > 3 || (l > 0 && p.pinnedLevel >= 0 && l != p.pinnedLevel)) return -1;
    // Decoding costs per byte given out: a bound on the sizes keeps every input fast.
    if (p.maxOutput >= 0 && facts.totalSize > p.maxOutput) return -1;

    // The output folder is made anew when the last run added to it.
    if (!p.outputAsBefore) {
        clearOutput(p.out);
        if (mkdir(p.out.c_str(), 0777) != 0 || mkdir((p.out + "/d").c_str(), 0777) != 0)
            fuzzing::fail("cannot make the output folder");
        putSentinels();
    }
    if (!fuzzing::writeFile(p.archive, data, size)) fuzzing::fail("cannot write the archive");
    static uint64_t runs = 0;
    const Before before{stampOf(p.root), stampOf(p.root + "/outside"), stampOf(p.archive), stampOf(p.out),
                        stampOf(p.out + "/d")};

    std::string archive = p.archive, out = p.out;
    char program[] = "lurvik", option[] = "-d";
    char* argv[] = {program, option, &archive[0], &out[0], nullptr};
    struct sigaction fuzzerHandling[kProgramSignalCount];
    for (size_t k = 0; k < kProgramSignalCount; ++k) sigaction(kProgramSignals[k], nullptr, &fuzzerHandling[k]);
    const std::set<int> descriptors = openDescriptors();
    p.created.clear();
    p.armed = true;
    const int status = runArchiver(4, argv);
    p.armed = false;
    for (size_t k = 0; k < kProgramSignalCount; ++k) sigaction(kProgramSignals[k], &fuzzerHandling[k], nullptr);
    if (status != ExitSuccess && status != ExitFailure) fuzzing::fail("extraction ended with status %d", status);
    // However the run ended, every file and folder it opened is closed.
    const std::set<int> after = openDescriptors();
    if (after != descriptors) fuzzing::fail("the run left %zu descriptors open", after.size() - descriptors.size());
    p.outputAsBefore = checkAfterRun(before, runs++);
    return 0;
}
}
