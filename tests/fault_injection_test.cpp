// Faults met by the real binary in a temporary folder: a full disk while creating and while
// extracting, an output folder that cannot be written, existing names that cannot be read, inputs
// that shrink or vanish after they were listed, headers with absurd sizes, stored names that would
// leave the output folder, and bytes after the end of the coded stream. Each run must say what
// went wrong and exit 1, leave no partial archive or output file, change no file that was there
// before, and go on with the later files where it goes on at all.
//
// A full disk is a tmpfs of 64 KiB and a read-only folder a read-only bind mount (both need root;
// without it the tests use permissions where those bind, and skip otherwise).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "binary_test_support.h"

namespace {

using binary_test::Files;
using binary_test::storedArchive;

// Bytes that no model predicts well (so that their archive is as large as they are).
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 32);
    }
    return s;
}

class Fault : public binary_test::BinaryTest {
   protected:
    void TearDown() override {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) shell("umount '" + *it + "'");
        BinaryTest::TearDown();
    }

    // The program replaces the shell (so that its process can be signalled), run as the user that
    // `as` names (a command prefix, empty for this user).
    std::string command(const std::string& args, const std::string& as = "") const {
        return BinaryTest::command(args, "exec " + as);
    }
    Result run(const std::string& args, const std::string& as = "") const {
        return finished(std::system(command(args, as).c_str()));
    }

    // A tmpfs of the size at rel (a new folder); false when it cannot be mounted.
    bool mountTmpfs(const std::string& rel, const char* size) {
        makeDir(rel);
        if (geteuid() != 0 || shell(std::string("mount -t tmpfs -o size=") + size + " tmpfs '" + path(rel) + "'") != 0)
            return false;
        mounts_.push_back(path(rel));
        return true;
    }
    // Makes the folder rel read-only through a bind mount onto itself; false when that fails.
    bool bindReadOnly(const std::string& rel) {
        if (geteuid() != 0 || shell("mount --bind '" + path(rel) + "' '" + path(rel) + "'") != 0) return false;
        mounts_.push_back(path(rel));
        return shell("mount -o remount,bind,ro '" + path(rel) + "'") == 0;
    }
    // The prefix that runs the program as "nobody" when this runs as root (permissions bind only
    // an unprivileged user); empty when not root; false when that is impossible here.
    bool unprivileged(std::string& as) {
        as.clear();
        if (geteuid() != 0) return true;
        if (shell("command -v setpriv") != 0) return false;
        if (chmod(root_.c_str(), 0755) != 0 || chmod(dir_.c_str(), 0777) != 0) return false;
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        return shell(as + " test -x '" LURVIK_BINARY "'") == 0;
    }

    std::vector<std::string> mounts_;
};

TEST_F(Fault, DiskFullWhileCreatingRemovesTheArchive) {
    if (!mountTmpfs("full", "64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    put("full/keep", "kept");
    put("big", noise(300000, 1));
    for (const char* level : {"-0", "-1"}) {
        const Result r = run(std::string(level) + " full/arc big");
        EXPECT_EQ(r.status, 1) << level << r.out;
        EXPECT_TRUE(has(r.err, "full/arc.lurvik: No space left on device\n")) << level << r.err;
        EXPECT_TRUE(has(r.out, "Removed the incomplete archive full/arc.lurvik\n")) << level << r.out;
        EXPECT_FALSE(exists("full/arc.lurvik")) << level;
        EXPECT_EQ(get("full/keep"), "kept");
    }
}

TEST_F(Fault, DiskFullWhileExtractingRemovesThePartialFileAndGoesOn) {
    if (!mountTmpfs("full", "64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string big = noise(200000, 2);
    put("big", big);
    put("small", "ok\n");
    put("keep", "kept");
    for (const char* level : {"-0", "-2"}) {
        ASSERT_EQ(run(std::string(level) + " arc big small keep").status, 0) << level;
        put("full/keep", "kept");
        const Result r = run("-d arc.lurvik full");
        EXPECT_EQ(r.status, 1) << level << r.out;
        EXPECT_TRUE(has(r.err, "full/big: No space left on device\n")) << level << r.err;
        EXPECT_TRUE(has(r.out, "Extracting full/big 200000 -> ")) << r.out;
        EXPECT_TRUE(has(r.out, "not extracted\nExtracting full/small 3 -> done        \n")) << level << r.out;
        EXPECT_TRUE(has(r.out, "Comparing full/keep 4 -> identical   \n")) << level << r.out;
        EXPECT_FALSE(exists("full/big")) << level;
        EXPECT_EQ(get("full/small"), "ok\n") << level;
        EXPECT_EQ(get("full/keep"), "kept");
        std::remove(path("full/small").c_str());
    }
}

TEST_F(Fault, OutputFolderThatCannotBeWrittenIsLeftAlone) {
    makeDir("src");
    makeDir("src/sub");
    put("src/keep", "kept");
    put("src/new", "x");
    put("src/sub/deep", "y");
    ASSERT_EQ(run("-0 arc src/keep src/new src/sub").status, 0);
    makeDir("ro");
    put("ro/keep", "kept");
    std::string as;
    if (!bindReadOnly("ro")) {
        if (!unprivileged(as)) GTEST_SKIP() << "no way to make a folder read-only here";
        ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    }
    const Result r = run("-d arc.lurvik ro", as);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Comparing ro/keep 4 -> identical   \n")) << r.out;
    EXPECT_TRUE(has(r.err, "ro/new: ")) << r.err;  // Read-only file system, or Permission denied
    EXPECT_TRUE(has(r.out, "Skipping ro/new 1 -> not extracted\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Skipping ro/sub/deep 1 -> not extracted\n")) << r.out;
    EXPECT_FALSE(exists("ro/new"));
    EXPECT_FALSE(exists("ro/sub"));
    EXPECT_EQ(get("ro/keep"), "kept");
}

TEST_F(Fault, ExistingNamesThatCannotBeReadAreNotWrittenThrough) {
    put("f", "new content");
    put("g", "link target");
    ASSERT_EQ(run("-0 arc f g").status, 0);
    makeDir("out");
    // A link to a missing file would be followed by a plain open for writing.
    ASSERT_EQ(symlink(path("escaped").c_str(), path("out/g").c_str()), 0);
    // A file that can be written but not read cannot be compared.
    put("out/f", "precious");
    std::string as;
    const bool canDropPrivileges = unprivileged(as);
    if (canDropPrivileges) {
        ASSERT_EQ(chmod(path("out/f").c_str(), 0200), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(shell("chown -R 65534:65534 '" + path("out") + "'"), 0);
        }
    }
    const Result r = run("-d arc.lurvik out", as);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.err, "out/g: a symbolic link is in the way, skipping\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Skipping out/g 11 -> not extracted\n")) << r.out;
    EXPECT_FALSE(exists("escaped"));
    if (canDropPrivileges) {
        EXPECT_TRUE(has(r.err, "out/f: File exists\n")) << r.err;
        EXPECT_TRUE(has(r.out, "Skipping out/f 11 -> not extracted\n")) << r.out;
    }
    EXPECT_EQ(get("out/f"), "precious");
}

// Starts lurvik on a first file big enough to be still coding when the listing is long done,
// stops it there, lets change() alter the later inputs, and lets it finish.
class FaultMidRun : public Fault {
   protected:
    template <class Change>
    Result runChangingInputs(const std::string& args, Change change) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command(args).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The first progress figure flushes the output: the files are listed and the first one
        // is being coded.
        bool listed = false;
        for (int i = 0; i < 30000 && !listed; ++i) {
            listed = has(slurp(root_ + "/stdout"), "Creating archive");
            if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, SIGSTOP);
        const bool stillCoding = !has(slurp(root_ + "/stdout"), "small ");
        change();
        kill(pid, SIGCONT);
        int rc = 0;
        while (waitpid(pid, &rc, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(listed && stillCoding) << "the first file was done before the inputs changed";
        return finished(rc);
    }
};

TEST_F(FaultMidRun, InputThatShrinksAfterListingIsPaddedAndTheRunGoesOn) {
    const std::string big = noise(400000, 3), small(100, 's');
    put("big", big);
    put("small", small);
    put("later", "later\n");
    const Result r = runChangingInputs("-1 arc big small later", [&] { ASSERT_EQ(truncate(path("small").c_str(), 40), 0); });
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "small 100 -> Transform fails at 40, input=-1 decoded=-1, skipping...\n")) << r.out;
    EXPECT_TRUE(has(r.out, "later 6 -> ")) << r.out;
    ASSERT_TRUE(exists("arc.lurvik"));
    // The stream holds the recorded 100 bytes: the 60 missing ones as 0xFF.
    const Result x = run("-d arc.lurvik out");
    EXPECT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(get("out/small"), small.substr(0, 40) + std::string(60, '\xff'));
    EXPECT_EQ(get("out/later"), "later\n");
    EXPECT_TRUE(get("out/big") == big);
}

TEST_F(FaultMidRun, InputThatVanishesAfterListingEndsTheRunAndRemovesTheArchive) {
    put("big", noise(400000, 4));
    put("small", "small file\n");
    put("later", "later\n");
    const Result r = runChangingInputs("-1 arc big small later", [&] { ASSERT_EQ(unlink(path("small").c_str()), 0); });
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "small: No such file or directory\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Removed the incomplete archive arc.lurvik\n")) << r.out;
    EXPECT_FALSE(exists("arc.lurvik"));
    EXPECT_EQ(get("later"), "later\n");
}

TEST_F(Fault, HeadersWithAbsurdSizesStopAtTheEndOfTheStream) {
    struct Case {
        std::string archive;
        const char* damaged;  // the file named in the truncation report, removed with its partial bytes
    };
    const std::string noise64 = noise(64, 5);
    // Level 0: a plain segment of 3 (2) bytes, then the end of the archive.
    const Case cases[] = {
        {"lurvik -0\r\n2147483647\tbig\r\n5\tnext\r\n\x1a" + std::string("\0\0\0\0\3", 5) + "abc", "big"},
        {"lurvik -0\r\n99999999999999999999\thuge\r\n\x1a" + std::string("\0\0\0\0\2", 5) + "hi", "huge"},
        {"lurvik -3\r\n2147483647\tbig\r\n3\tnext\r\n\x1a" + noise64, "big"},
    };
    for (const Case& c : cases) {
        put("bad.lurvik", c.archive);
        std::system(("rm -rf '" + path("out") + "'").c_str());
        const Result r = run("-d bad.lurvik out");
        EXPECT_EQ(r.status, 1) << c.archive;
        EXPECT_TRUE(has(r.out, std::string("bad.lurvik: archive is truncated, the files from ") + c.damaged +
                                   " on are damaged\n"))
            << r.out;
        EXPECT_FALSE(exists(std::string("out/") + c.damaged));
        EXPECT_FALSE(exists("out/next"));
    }
}

TEST_F(Fault, StoredNamesWithBackslashesDrivesAndAbsolutePathsAreSkipped) {
    const std::string outside = path("outside");
    const Files files = {{"..\\outside", "A"}, {"\\outside", "B"}, {"a\\..\\..\\outside", "C"}, {"C:\\outside", "D"},
                         {"C:/outside", "E"},  {"d:outside", "F"}, {"..", "G"},                 {outside, "H"},
                         {"ok", "fine"}};
    put("arc.lurvik", storedArchive(files));
    makeDir("out");
    const Result r = run("-d arc.lurvik out");
    EXPECT_EQ(r.status, 1) << r.out;
    for (size_t k = 0; k + 1 < files.size(); ++k)
        EXPECT_TRUE(has(r.out, "Skipping out/" + files[k].first + " 1 -> not extracted\n")) << files[k].first << r.out;
    EXPECT_FALSE(exists("outside"));
    EXPECT_EQ(get("out/ok"), "fine");
    struct stat st;
    ASSERT_EQ(stat(path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);  // no folder was made in it
}

TEST_F(Fault, BytesAfterTheEndOfTheCodedStreamAreReported) {
    put("a", "first file\n");
    put("b", std::string(3000, 'b') + "end\n");
    for (const char* level : {"-0", "-1", "-3"}) {
        ASSERT_EQ(run(std::string(level) + " arc a b").status, 0) << level;
        std::ofstream(path("arc.lurvik"), std::ios::binary | std::ios::app) << "appended junk";
        std::system(("rm -rf '" + path("out") + "'").c_str());
        const Result r = run("-d arc.lurvik out");
        EXPECT_EQ(r.status, 1) << level << r.out;
        if (std::string(level) == "-0") {
            EXPECT_TRUE(has(r.out, "arc.lurvik: 13 bytes follow the end of the coded stream\n")) << r.out;
            EXPECT_EQ(get("out/b"), get("b"));
        } else {
            EXPECT_TRUE(has(r.out, "arc.lurvik: the archive does not end where its coded stream does, the last file "
                                   "may be damaged\n"))
                << level << r.out;
        }
        EXPECT_EQ(get("out/a"), "first file\n") << level;
    }
}

}  // namespace
