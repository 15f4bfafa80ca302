// Property: any bytes, stored as one or two files at level 0..3, come back exactly from the archive,
// and both the creating and the extracting run end with status 0.
//
// The first input byte picks the level (its low 2 bits) and the second where the rest is cut
// into the files a and b (b may be empty). Creating and extracting each run the program's main
// routine in a fresh child process, since the models of a process code one run only; a libFuzzer
// build merges the children's coverage into its own.
#include <string>
#include <vector>

#include "frontend/archiver.h"
#include "fuzz_support.h"

namespace {

const std::string& workDir() {
    static const std::string dir = [] {
        const std::string d = fuzzing::makeWorkDir("roundtrip");
        if (!std::freopen("/dev/null", "w", stdout)) fuzzing::fail("cannot silence the standard output");
        return d;
    }();
    return dir;
}

int runProgram(std::vector<std::string> args) {
    return fuzzing::runInChild([&] {
        if (chdir(workDir().c_str()) != 0) return 100;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return runArchiver(static_cast<int>(args.size()), argv.data());
    });
}

void expectStatus0(int status, const char* step) {
    if (WIFSIGNALED(status)) fuzzing::fail("%s: the program died of signal %d", step, WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) fuzzing::fail("%s: the program ended with status %d", step, WEXITSTATUS(status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = workDir();
    const int level = size > 0 ? data[0] & 3 : 0;
    const size_t rest = size > 2 ? size - 2 : 0;
    const size_t cut = size > 1 ? rest * data[1] / 255 : 0;
    const std::string body(reinterpret_cast<const char*>(data) + (size - rest), rest);
    const std::string a = body.substr(0, cut), b = body.substr(cut);

    fuzzing::removeTree(dir + "/out");
    std::remove((dir + "/arc.lurvik").c_str());
    if (!fuzzing::writeFile(dir + "/a", a.data(), a.size()) || !fuzzing::writeFile(dir + "/b", b.data(), b.size()))
        fuzzing::fail("cannot write the inputs");

    expectStatus0(runProgram({"lurvik", "-" + std::to_string(level), "arc", "a", "b"}), "create");
    expectStatus0(runProgram({"lurvik", "-d", "arc.lurvik", "out"}), "extract");
    std::string back;
    if (!fuzzing::readFile(dir + "/out/a", back) || back != a) fuzzing::fail("file a does not come back at level %d", level);
    if (!fuzzing::readFile(dir + "/out/b", back) || back != b) fuzzing::fail("file b does not come back at level %d", level);
    return 0;
}
