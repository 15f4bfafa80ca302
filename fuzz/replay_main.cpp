// The replay driver: runs a fuzz target without libFuzzer on every file named, or found in a named
// folder, each in a fresh child process (one input per run of the program, as in real use).
//   fuzz_<target>_replay FILE|FOLDER...
// The target's own messages go to /dev/null; property reports and sanitizer reports stay on the
// error stream. Exits 1 when any input crashed, broke a property or ran out of time.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

void collect(const std::string& path, std::vector<std::string>& files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: not found\n", path.c_str());
        std::exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) files.push_back(path + "/" + n);
}

}  // namespace

int main(int argc, char** argv) {
    // The targets' work folders go below one folder of this replay, removed at its end.
    const std::string scratch = fuzzing::makeWorkDir("replay");
    setenv("TMPDIR", scratch.c_str(), 1);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;  // libFuzzer-style flags are accepted and ignored
        collect(argv[i], files);
    }
    int passed = 0, failed = 0, rejected = 0;
    for (const std::string& file : files) {
        const int status = fuzzing::runInChild([&] {
            std::string input;
            if (!fuzzing::readFile(file, input)) return 4;
            const int realStderr = dup(2);
            fuzzing::reportFd() = realStderr;
            if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(realStderr)));
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 2);
            if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
            const int rc = LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
            return rc == -1 ? 3 : 0;
        });
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++passed;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
            ++passed;
            ++rejected;
        } else {
            ++failed;
            if (WIFSIGNALED(status))
                std::fprintf(stderr, "FAILED %s: signal %d%s\n", file.c_str(), WTERMSIG(status),
                             WTERMSIG(status) == SIGALRM ? " (out of time)" : "");
            else
                std::fprintf(stderr, "FAILED %s: exit status %d\n", file.c_str(), WEXITSTATUS(status));
        }
    }
    std::printf("%s: %d inputs replayed (%d rejected by the target)\n", argv[0], passed + failed, rejected);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
