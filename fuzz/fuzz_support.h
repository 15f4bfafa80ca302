// Helpers shared by the fuzz targets: a private work folder, whole-file reads and writes, a hard
// stop that names the broken property, and running part of the program in a child process whose
// coverage is handed back to the fuzzer.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
// The libFuzzer entry points; the replay driver calls them too.
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
__attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// Present only in sanitizer builds.
__attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);
}

namespace fuzzing {

// Where property reports go: the replay driver points this at the real error stream after it
// has sent the program's own messages to /dev/null.
inline int& reportFd() {
    static int fd = 2;
    return fd;
}

// Reports the broken property and aborts, so that the fuzzer keeps the input.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string("PROPERTY VIOLATED: ") + text + "\n";
    if (write(reportFd(), line.data(), line.size()) < 0) {
    }
    if (__sanitizer_report_error_summary) __sanitizer_report_error_summary(text);
    std::abort();
}

inline bool writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

inline bool readFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Removes path and everything below it (symbolic links themselves, never their targets).
inline void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
            while (const dirent* e = readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                removeTree(path + "/" + e->d_name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A fresh folder under $TMPDIR (or /dev/shm, else /tmp) for one fuzzing process.
inline std::string makeWorkDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    struct stat st;
    if (!base || !*base) base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    static std::string pattern;
    pattern = std::string(base) + "/lurvik-fuzz-" + tag + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) fail("cannot create a work folder under %s", base);
    // Removed when this process ends normally (children leave through _exit).
    static const pid_t owner = getpid();
    std::atexit([] {
        if (getpid() == owner) removeTree(pattern);
    });
    return pattern;
}

// Runs body(context) in a child process (a fresh copy of this one, as a new run of the program
// would be) and returns its wait status. In a libFuzzer build the child's coverage counters are
// merged into this process's, so the fuzzer sees what the child reached. (fuzz_child.cpp, built
// without coverage of its own: it names the counters' section.)
int runInChildProcess(int (*body)(void*), void* context, unsigned timeoutSeconds);

template <class Body>
int runInChild(Body body, unsigned timeoutSeconds = 120) {
    return runInChildProcess([](void* b) { return (*static_cast<Body*>(b))(); }, &body, timeoutSeconds);
}

}  // namespace fuzzing
