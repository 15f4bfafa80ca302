// Helpers for the tests that run the real lurvik program in a temporary folder: a fixture with the
// folder, the run of the program with standard input from /dev/null, file access, and the level-0
// archive of given files.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace binary_test {

using Files = std::vector<std::pair<std::string, std::string>>;

// The level-0 archive of the files: header, then each file as one plain segment.
inline std::string storedArchive(const Files& files, const char* magic = "lurvik -0") {
    std::string a = std::string(magic) + "\r\n";
    for (const auto& f : files) a += std::to_string(f.second.size()) + "\t" + f.first + "\r\n";
    a += '\x1a';
    for (const auto& f : files) {
        if (f.second.empty()) continue;
        const uint32_t n = static_cast<uint32_t>(f.second.size());
        a += '\0';
        for (int shift = 24; shift >= 0; shift -= 8) a += static_cast<char>(n >> shift);
        a += f.second;
    }
    return a;
}

// A temporary folder root_ with the work folder dir_ = root_/w, in which the program runs; the
// program's output streams are kept in root_.
class BinaryTest : public ::testing::Test {
   protected:
    struct Result {
        int status;
        std::string out, err;
    };

    void SetUp() override {
        char pattern[] = "/tmp/lurvik-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + "/w";
        ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
    }
    void TearDown() override { shell("chmod -R u+w '" + root_ + "'; rm -rf '" + root_ + "'"); }

    static int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    // The shell command that runs lurvik with the arguments (shell words) in the work folder, with
    // prefix in front of the program (shell commands ending in ";", or a command that runs it).
    std::string command(const std::string& args, const std::string& prefix = "") const {
        return "cd '" + dir_ + "' && " + prefix + " '" LURVIK_BINARY "' " + args + " </dev/null >'" + root_ +
               "/stdout' 2>'" + root_ + "/stderr'";
    }
    Result finished(int rc) const {
        return Result{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(root_ + "/stdout"), slurp(root_ + "/stderr")};
    }
    Result run(const std::string& args, const std::string& prefix = "") const {
        return finished(std::system(command(args, prefix).c_str()));
    }

    // Runs lurvik on a pseudo-terminal (standard input and output are the terminal, and so is
    // standard error unless redirect says otherwise), with ENTER typed for a pause. The
    // terminal's output is in out, with its line ends as CR LF.
    Result onTerminal(const std::string& args, const std::string& redirect = "") const {
        const std::string inner = "'" LURVIK_BINARY "' " + args + " " + redirect;
        const std::string cmd = "cd '" + dir_ + "' && echo | script -qec \"" + inner + "\" /dev/null >'" + root_ +
                                "/stdout' 2>'" + root_ + "/stderr'";
        const int rc = std::system(cmd.c_str());
        return finished(rc);
    }

    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
    void put(const std::string& rel, const std::string& content) const {
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    void makeDir(const std::string& rel) const { ASSERT_EQ(mkdir(path(rel).c_str(), 0777), 0) << rel; }
    std::string get(const std::string& rel) const { return slurp(path(rel)); }
    bool exists(const std::string& rel) const {
        struct stat st;
        return lstat(path(rel).c_str(), &st) == 0;
    }
    static std::string slurp(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::string root_, dir_;
};

}  // namespace binary_test
