// The replay driver: runs a fuzz target without libFuzzer on every file named, or found in a named
// folder, one after another in this one process, as libFuzzer itself runs a corpus. Each input
// meets run objects of its own, so none of them may depend on the ones before.
//   fuzz_<target>_replay FILE|FOLDER...
// The target's own messages go to /dev/null; property reports and sanitizer reports stay on the
// error stream. Exits 0 when every input passed; an input that crashes, breaks a property or runs
// out of time (120 s) ends the replay, with its name on the error stream.
#include <signal.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" {
__attribute__((weak)) void __sanitizer_set_report_fd(void* fd);
__attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));
}

namespace {

constexpr unsigned kSecondsPerInput = 120;

// The input being run and where to name it, for the handlers below (which may only write).
char current[4096];
int errorFd = 2;

void nameCurrent(const char* why) {
    for (const char* part : {"FAILED ", static_cast<const char*>(current), why, "\n"}) {
        if (write(errorFd, part, std::strlen(part)) < 0) return;
    }
}

extern "C" void onDeath() { nameCurrent(""); }

extern "C" void onSignal(int sig) {
    nameCurrent(sig == SIGALRM ? ": out of time" : sig == SIGABRT ? ": aborted" : ": crashed");
    signal(sig, SIG_DFL);
    raise(sig);
}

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

    // The summary goes to the standard output as it is now (a target may silence its own), the
    // reports to the error stream as it is now; the targets' messages to /dev/null.
    const int out = dup(1);
    errorFd = dup(2);
    fuzzing::reportFd() = errorFd;
    if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(errorFd)));
    const int devNull = open("/dev/null", O_WRONLY);
    if (out < 0 || errorFd < 0 || devNull < 0 || dup2(devNull, 2) < 0) {
        std::perror("replay");
        return 2;
    }
    // The sanitizers report their own faults (and then call onDeath); without them the handlers
    // name the input. An abort (a broken property) and the alarm always come here.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onDeath);
    std::vector<int> signals{SIGABRT, SIGALRM};
    if (!__sanitizer_set_death_callback) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
    for (int sig : signals) signal(sig, onSignal);

    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int rejected = 0;
    for (const std::string& file : files) {
        std::snprintf(current, sizeof current, "%s", file.c_str());
        std::string input;
        if (!fuzzing::readFile(file, input)) {
            nameCurrent(": cannot be read");
            return 1;
        }
        alarm(kSecondsPerInput);
        if (LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()) == -1) ++rejected;
        alarm(0);
    }
    dprintf(out, "%s: %zu inputs replayed in one process (%d rejected by the target), all passed\n", argv[0],
            files.size(), rejected);
    return 0;
}
