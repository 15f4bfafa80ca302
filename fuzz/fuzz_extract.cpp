// Property: extracting any archive of level 0..3 never crashes, reads or writes only the archive and
// paths inside its output folder, never changes a file that existed before, and ends with status 0 or 1.
//
// Each input is written as an archive and extracted by the program's own main routine into a
// fresh output folder that already holds files (so stored names meet existing files too). Every
// fopen, fclose, mkdir and remove of the program passes through the checks below (the build links
// them with --wrap); after the run, the files outside the output folder and the ones that were there
// before are compared with what they held. Levels above 3 are rejected (their tables are too big
// for fast runs). The models keep their tables for the whole process, sized by the level of the
// first run that used them, so a process extracts level-0 archives and archives of one other level
// only: LURVIK_FUZZ_LEVEL=1..3 picks it (0: level 0 only), otherwise the first such archive does.
// The replay driver runs every input in a fresh process, as the program itself would.
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "frontend/archiver.h"
#include "fuzz_support.h"
#include "transforms/segment_framing.h"
#include "transforms/x86_transform.h"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
int __real_fclose(FILE* f);
int __real_mkdir(const char* path, mode_t mode);
int __real_remove(const char* path);
}

namespace {

struct Place {
    std::string root, archive, out, outPrefix;
    std::string artifactPrefix;  // libFuzzer writes its crash files here while a run is checked
    bool armed = false;          // a run of the program is in progress
    std::set<std::string> created;
    std::set<FILE*> open;  // the streams the program opened and has not closed
    int lockedLevel = -1;  // the one level above 0 accepted (0: none), -1 until known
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

bool insideOut(const char* path) {
    const Place& p = place();
    const std::string s(path);
    return s.compare(0, p.outPrefix.size(), p.outPrefix) == 0 && !hasDotDot(s.substr(p.outPrefix.size()));
}

// The output folder's own ancestors exist already: creating them again changes nothing.
bool ancestorOfOut(const char* path) {
    const std::string& out = place().out;
    const size_t n = std::strlen(path);
    return n <= out.size() && out.compare(0, n, path) == 0 && (n == out.size() || out[n] == '/');
}

bool isArtifact(const char* path) {
    const std::string& prefix = place().artifactPrefix;
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) return false;
    const char* name = path + prefix.size();
    for (const char* kind : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
        if (std::strncmp(name, kind, std::strlen(kind)) == 0) return true;
    return false;
}

[[noreturn]] void violation(const char* what, const char* path) {
    place().armed = false;
    fuzzing::fail("%s \"%s\"", what, path);
}

int headerLevel(const uint8_t* data, size_t size) {
    // The first line as the program reads it: up to LF, CRs dropped; none at 0x1A or the end.
    std::string line;
    size_t i = 0;
    for (; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == 0x1A) return -1;
        if (c == '\n') break;
        if (c != '\r') line += static_cast<char>(c);
    }
    if (i == size) return -1;
    if (std::strncmp(line.c_str(), "lurvik -", 8) != 0) return -1;
    const int l = (line.size() > 8 ? line[8] : 0) - '0';
    return l >= 0 && l <= 9 ? l : 5;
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
// (Every write of the program passes the checks of __wrap_fopen and __wrap_mkdir first; these
// checks look once more, at the result.)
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

}  // namespace

extern "C" {
FILE* __wrap_fopen(const char* path, const char* mode) {
    Place& p = place();
    if (p.armed && !isArtifact(path)) {
        const bool writes = std::strpbrk(mode, "wa+") != nullptr;
        if (!writes) {
            if (path != p.archive && !insideOut(path)) violation("read outside the output folder:", path);
        } else {
            if (!insideOut(path)) violation("write outside the output folder:", path);
            // (Opening an existing folder for writing fails and changes nothing.)
            struct stat st;
            if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) violation("an existing file opened for writing:", path);
            FILE* f = __real_fopen(path, mode);
            if (f) {
                p.created.insert(path);
                p.open.insert(f);
            }
            return f;
        }
    }
    FILE* f = __real_fopen(path, mode);
    if (f && p.armed) p.open.insert(f);
    return f;
}

int __wrap_fclose(FILE* f) {
    place().open.erase(f);
    return __real_fclose(f);
}

int __wrap_mkdir(const char* path, mode_t mode) {
    const Place& p = place();
    if (p.armed && !insideOut(path) && !ancestorOfOut(path)) violation("a folder made outside the output folder:", path);
    return __real_mkdir(path, mode);
}

int __wrap_remove(const char* path) {
    const Place& p = place();
    if (p.armed && p.created.count(path) == 0) violation("a file removed that this run did not create:", path);
    return __real_remove(path);
}

int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Place& p = place();
    for (int i = 1; i < *argc; ++i) {
        const char* a = (*argv)[i];
        if (std::strncmp(a, "-artifact_prefix=", 17) == 0) p.artifactPrefix = a + 17;
    }
    if (const char* l = std::getenv("LURVIK_FUZZ_LEVEL")) p.lockedLevel = std::atoi(l);
    return 0;
}

namespace {
// The work folder, made by the process that runs the inputs (not by a libFuzzer -jobs parent).
void makeWorkFolder() {
    Place& p = place();
    p.root = fuzzing::makeWorkDir("extract");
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
    const int l = headerLevel(data, size);
    if (l > 3) return -1;
    if (l > 0) {
        if (p.lockedLevel < 0) p.lockedLevel = l;
        if (l != p.lockedLevel) return -1;
    }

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

    // A new run of the program starts with its segment decoder at rest.
    segType = segRemaining = 0;
    x86WindowCount = x86Offset = x86Size = x86Begin = 0;
    std::memset(x86Window, 0, sizeof x86Window);

    std::string archive = p.archive, out = p.out;
    char program[] = "lurvik", option[] = "-d";
    char* argv[] = {program, option, &archive[0], &out[0], nullptr};
    p.created.clear();
    p.armed = true;
    const int status = runArchiver(4, argv);
    p.armed = false;
    // A run that ends early leaves the archive to be closed by the end of the process.
    for (FILE* f : std::set<FILE*>(p.open)) __wrap_fclose(f);
    if (status != ExitSuccess && status != ExitFailure) fuzzing::fail("extraction ended with status %d", status);
    p.outputAsBefore = checkAfterRun(before, runs++);
    return 0;
}
}
