// The program as scripts and terminals meet it: signals and early-closing pipes leave no partial
// archive or file, inputs that cannot be stored are reported, the pause never waits without a
// terminal, allocation failures leave nothing half-written, the options combine, and progress
// reaches a terminal only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binary_test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class Script : public binary_test::BinaryTest {
protected:
    // Runs a bash script in the work folder; $L is the program. Returns its exit status.
    int bash(const std::string& script) const {
        const std::string file = root_ + "/script.sh";
        // Job control on: a background job then keeps SIGINT, as it does in a terminal.
        put("../script.sh", "set -m\nexport L='" LURVIK_BINARY "'\ncd '" + dir_ + "'\n" + script + "\n");
        const int rc = std::system(("bash '" + file + "' >'" + root_ + "/stdout' 2>'" + root_ + "/stderr'").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string out() const { return slurp(root_ + "/stdout"); }
    std::string err() const { return slurp(root_ + "/stderr"); }

    // Text of about n bytes that codes slowly enough to be interrupted part-way.
    void putBig(const std::string& rel, size_t n) const {
        std::string s;
        uint32_t x = 12345;
        while (s.size() < n) {
            x = x * 1103515245u + 12345u;
            s += "line " + std::to_string(x >> 8) + " of words " + std::to_string(x % 977) + "\n";
        }
        put(rel, s);
    }
    // The names in the work folder (one level), sorted.
    std::string listing() const {
        bash("ls -A | sort | tr '\\n' ' '");
        return out();
    }
};

// Killed part-way through creating, at levels 1 and 5, by each signal: the status is 128 + the
// signal, no partial or temporary archive is left, and an archive made before stays as it was.
TEST_F(Script, SignalsWhileCreatingLeaveNoPartialArchive) {
    putBig("big.txt", 2 << 20);
    put("old.txt", "the archive made before\n");
    ASSERT_EQ(bash("\"$L\" -0 old.txt && cp old.txt.lurvik keep.lurvik"), 0);
    const std::string before = get("old.txt.lurvik");
    for (const char* level : {"1", "5"}) {
        for (const auto& sig : {std::make_pair("INT", 2), std::make_pair("TERM", 15), std::make_pair("HUP", 1)}) {
            SCOPED_TRACE(std::string("level ") + level + " SIG" + sig.first);
            // The old archive's name is taken by the new one: it is re-created in place.
            const int status = bash(std::string("cp big.txt old.txt; \"$L\" -") + level +
                                    " old.txt & p=$!; sleep 1; kill -" + sig.first + " $p; wait $p");
            EXPECT_EQ(status, 128 + sig.second);
            EXPECT_TRUE(get("old.txt.lurvik") == before);
            EXPECT_EQ(listing(), "big.txt keep.lurvik old.txt old.txt.lurvik ");
        }
    }
}

// Killed part-way through extracting: the file being written is removed, and the next
// extraction writes it whole (rather than reporting a difference against the remains).
TEST_F(Script, SignalWhileExtractingRemovesThePartialFile) {
    putBig("big.txt", 3 << 20);
    ASSERT_EQ(bash("\"$L\" -1 big.txt && mkdir out"), 0);
    EXPECT_EQ(bash("\"$L\" -d big.txt.lurvik out & p=$!; sleep 1; kill -TERM $p; wait $p"), 128 + 15);
    EXPECT_FALSE(exists("out/big.txt"));
    EXPECT_EQ(bash("\"$L\" -d big.txt.lurvik out"), 0);
    EXPECT_TRUE(get("out/big.txt") == get("big.txt"));
}

// A reader that closes the pipe early: whatever ends the program, the archive is either absent or
// complete (it extracts to its input), never damaged.
TEST_F(Script, PipeClosingEarlyLeavesNoDamagedArchive) {
    putBig("a.txt", 300000);
    bash("\"$L\" -1 a.txt | head -c 1 >/dev/null");
    ASSERT_EQ(listing().find(".tmp."), std::string::npos);
    if (exists("a.txt.lurvik")) {
        ASSERT_EQ(bash("mkdir out && \"$L\" -d a.txt.lurvik out"), 0) << out();
        EXPECT_TRUE(get("out/a.txt") == get("a.txt"));
    }
}

// Inputs that cannot be stored are said, the rest is stored, and the run exits 1: a file too large
// for the header, a FIFO, and a folder and a file that cannot be read.
TEST_F(Script, InputsLeftOutAreReported) {
    makeDir("d");
    put("d/ok.txt", "stored\n");
    ASSERT_EQ(bash("truncate -s 2147483648 d/huge && mkfifo d/fifo"), 0);
    EXPECT_EQ(bash("\"$L\" -0 d"), 1);
    EXPECT_TRUE(has(err(), "d/huge: too large to store, skipping")) << err();
    EXPECT_TRUE(has(err(), "d/fifo: not a regular file, skipping")) << err();
    EXPECT_TRUE(has(out(), "Creating archive d.lurvik with 1 file(s)")) << out();
    // Named on the command line, they are reported the same way, not as "not found".
    EXPECT_EQ(bash("\"$L\" -0 x d/fifo d/ok.txt"), 1);
    EXPECT_TRUE(has(err(), "d/fifo: not a regular file, skipping")) << err();
    EXPECT_FALSE(has(out(), "not found")) << out();
    if (geteuid() != 0) {  // permissions do not stop root
        makeDir("locked");
        put("locked/a", "a");
        put("d/secret", "s");
        ASSERT_EQ(bash("chmod 000 locked d/secret"), 0);
        EXPECT_EQ(bash("\"$L\" -0 y d locked"), 1);
        EXPECT_TRUE(has(err(), "locked: Permission denied")) << err();
        EXPECT_TRUE(has(err(), "d/secret: Permission denied")) << err();
        bash("chmod 755 locked; chmod 644 d/secret");
    }
}

// One argument would pause for ENTER, but only with a terminal on both ends: standard input from
// /dev/null or from a pipe that stays open returns at once.
TEST_F(Script, NoPauseWithoutATerminal) {
    put("a.txt", "some text\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bash("\"$L\" a.txt </dev/null && rm a.txt.lurvik && \"$L\" a.txt < <(sleep 20)"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(has(out(), "press ENTER")) << out();
}

TEST_F(Script, TrailingSlashNamesTheArchiveBesideTheFolder) {
    makeDir("docs");
    put("docs/a.txt", "a\n");
    EXPECT_EQ(bash("\"$L\" -1 docs/"), 0) << out();
    EXPECT_TRUE(exists("docs.lurvik"));
    EXPECT_FALSE(exists("docs/.lurvik"));
}

// With too little memory for the level (the address space limited), nothing half-written stays:
// no 0-byte file when extracting, no archive when creating; the message is "Out of memory".
TEST_F(Script, AllocationFailureLeavesNothingHalfWritten) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
    put("a.txt", "a little text to code\n");
    ASSERT_EQ(bash("\"$L\" -5 a.txt && mkdir out"), 0);
    // Without -f the program refuses at once.
    EXPECT_EQ(bash("prlimit --as=150000000 \"$L\" -d a.txt.lurvik out"), 1);
    EXPECT_TRUE(has(out(), "needs")) << out();
    EXPECT_EQ(bash("prlimit --as=150000000 \"$L\" -f -d a.txt.lurvik out"), 1);
    EXPECT_TRUE(has(out(), "Out of memory")) << out();
    EXPECT_FALSE(exists("out/a.txt"));
    EXPECT_EQ(bash("rm a.txt.lurvik; prlimit --as=150000000 \"$L\" -f -5 a.txt"), 1);
    EXPECT_TRUE(has(out(), "Out of memory")) << out();
    EXPECT_EQ(listing(), "a.txt out ");
}

// Threads need more memory than one thread (their rings and the groups' states): where only one
// thread's memory is there, the run takes one thread and writes the same archive.
TEST_F(Script, ThreadsThatDoNotFitTheMemoryGiveWayToOneThread) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
    put("a.txt", "a little text to code\n");
    ASSERT_EQ(bash("\"$L\" -T 1 -5 one a.txt"), 0);
    EXPECT_EQ(bash("prlimit --as=300000000 \"$L\" -T 8 -5 eight a.txt"), 0) << out();
    EXPECT_EQ(get("eight.lurvik"), get("one.lurvik"));
}

// An asked -T takes no more threads than processors are free: kept on one processor, -T 3 codes on
// one thread (its memory figure is one thread's), and with -f on the threads it may have (two:
// no more than its processors above two), with the figure of their rings; the same archive.
TEST_F(Script, AskedThreadsAreNoMoreThanTheFreeProcessorsUnlessForced) {
    if (bash("command -v taskset") != 0) GTEST_SKIP() << "no taskset";
    put("a.txt", "a little text to code, and a little more\n");
    const auto figure = [&](const std::string& options, const std::string& name) {
        EXPECT_EQ(bash("taskset -c 0 \"$L\" " + options + " -1 " + name + " a.txt"), 0) << out();
        const size_t at = out().find(" sec, used ");
        EXPECT_NE(at, std::string::npos) << out();
        return at == std::string::npos ? 0LL : std::atoll(out().c_str() + at + 11);
    };
    // Names of one length: the figure counts the archive's name.
    const long long one = figure("-T 1", "t1");
    EXPECT_EQ(figure("-T 3", "t3"), one);
    EXPECT_GT(figure("-f -T 3", "tf"), one);
    EXPECT_EQ(get("t3.lurvik"), get("t1.lurvik"));
    EXPECT_EQ(get("tf.lurvik"), get("t1.lurvik"));
}

// Options combine before the names in any order; "--" lets a name start with "-"; an unknown
// option gets the usage message and a pointer to --help.
TEST_F(Script, OptionsCombine) {
    put("-dash.txt", "named with a dash\n");
    put("b.txt", "b\n");
    EXPECT_EQ(bash("\"$L\" -T 2 -1 -- -dash.txt b.txt"), 0) << out();
    EXPECT_TRUE(exists("-dash.txt.lurvik"));
    EXPECT_TRUE(has(get("-dash.txt.lurvik"), "lurvik -1\r\n"));
    EXPECT_EQ(bash("\"$L\" -l -- -dash.txt.lurvik"), 0);
    EXPECT_TRUE(has(out(), "level 1, 2 file(s)")) << out();
    EXPECT_EQ(bash("\"$L\" -x b.txt"), 2);
    EXPECT_EQ(out(), "Valid options are -0 through -9 or -d\nTry 'lurvik --help' for the other options.\n");
    EXPECT_EQ(bash("\"$L\" --help </dev/null"), 0);
    EXPECT_TRUE(has(out(), "-l archive")) << out();
    EXPECT_FALSE(has(out(), "ENTER"));
    EXPECT_EQ(bash("\"$L\" --version"), 0);
    EXPECT_TRUE(has(out(), "lurvik 1.")) << out();
}

// -l reads the header alone; -t decodes everything and reports damage with exit 1.
TEST_F(Script, ListAndTest) {
    putBig("a.txt", 100000);
    ASSERT_EQ(bash("\"$L\" -2 a.txt"), 0);
    EXPECT_EQ(bash("\"$L\" -l a.txt.lurvik"), 0);
    EXPECT_TRUE(has(out(), "a.txt.lurvik: level 2, 1 file(s)")) << out();
    EXPECT_TRUE(has(out(), "  a.txt\n")) << out();
    EXPECT_TRUE(has(out(), "Extraction needs ")) << out();
    EXPECT_EQ(bash("\"$L\" -t a.txt.lurvik"), 0) << out();
    EXPECT_TRUE(has(out(), "no damage found")) << out();
    EXPECT_FALSE(exists("a.txt.d"));
    // One flipped bit in the middle of the coded body.
    std::string archive = get("a.txt.lurvik");
    archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x10);
    put("bad.lurvik", archive);
    EXPECT_EQ(bash("\"$L\" -t bad.lurvik"), 1) << out();
    EXPECT_FALSE(has(out(), "no damage found")) << out();
}

// On a pseudo-terminal the live display appears on standard error; into a pipe nothing of it
// (nor of the backspace counter) is written.
TEST_F(Script, ProgressOnlyOnATerminal) {
    putBig("a.txt", 1 << 20);
    ASSERT_EQ(bash("script -qec '\"$L\" -1 a.txt' /dev/null"), 0);
    const std::string screen = out();
    EXPECT_TRUE(has(screen, "MB/s")) << screen;
    EXPECT_TRUE(has(screen, " left")) << screen;
    ASSERT_EQ(bash("rm a.txt.lurvik; \"$L\" -1 a.txt 2>&1 | cat"), 0);
    EXPECT_FALSE(has(out(), "MB/s"));
    EXPECT_FALSE(has(out(), "\b"));
    EXPECT_FALSE(has(out(), "\x1b"));
}

}  // namespace

namespace {

// The archive being written is never one of its own inputs: an archive of the same name named
// among the inputs, or met while walking a folder, is stored as the file it was before the run.
TEST_F(Script, ArchiveAmongItsOwnInputsIsStoredAsItWas) {
    makeDir("d");
    put("d/a.txt", "first\n");
    ASSERT_EQ(bash("\"$L\" -0 d/arc d/a.txt"), 0);
    const std::string before = get("d/arc.lurvik");
    // Named, and inside the folder walked.
    ASSERT_EQ(bash("\"$L\" -1 d/arc d/arc.lurvik d"), 0) << out();
    ASSERT_EQ(bash("mkdir out && \"$L\" -d d/arc.lurvik out"), 0) << out();
    EXPECT_EQ(get("out/arc.lurvik"), before);
    EXPECT_EQ(get("out/d/arc.lurvik"), before);
    EXPECT_EQ(get("out/d/a.txt"), "first\n");
    EXPECT_EQ(bash("ls out/d | tr '\\n' ' '"), 0);
    EXPECT_EQ(out(), "a.txt arc.lurvik ");  // no temporary file was stored
}

}  // namespace
