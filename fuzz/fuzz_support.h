// Helpers shared by the fuzz targets: a private work folder, whole-file reads and writes, and a
// hard stop that names the broken property. Every target runs each input in-process on run
// objects of its own, so nothing here forks.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// A fresh folder under $TMPDIR (or /dev/shm, else /tmp), removed with everything in it when this
// process ends normally (not by a forked child such as a libFuzzer -fork worker's).
inline std::string makeWorkDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    struct stat st;
    if (!base || !*base) base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string path = std::string(base) + "/lurvik-fuzz-" + tag + "-XXXXXX";
    if (!mkdtemp(&path[0])) fail("cannot create a work folder under %s", base);
    static std::vector<std::string> made;
    static const pid_t owner = getpid();
    if (made.empty()) {
        std::atexit([] {
            if (getpid() != owner) return;
            for (auto d = made.rbegin(); d != made.rend(); ++d) removeTree(*d);
        });
    }
    made.push_back(path);
    return path;
}

}  // namespace fuzzing
