// Extraction into an output folder that holds traps, and of archives made to mislead: symbolic
// links planted below the output folder (never followed, whether they stand for a folder or for
// the file itself), FIFOs, sockets, devices and folders where a file belongs (never opened to be
// compared), names that name no file or hold control characters (refused, or shown escaped), and
// an archive cut at every offset (no partial file stays, and only the whole archive succeeds).
// Every run is bounded in time, so that a run that blocks fails its test instead of hanging.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binary_test_support.h"

namespace {

using binary_test::Files;
using binary_test::storedArchive;

class HostileOutput : public binary_test::BinaryTest {
   protected:
    // The program run under a time limit; a run killed by it has status 124.
    Result extract(const std::string& args) const { return run(args, "timeout 10"); }

    // Every name below rel with its type (and a link's target), one per line in byte order.
    std::string tree(const std::string& rel) const {
        const std::string list = root_ + "/tree";
        std::system(("cd '" + path(rel) + "' && find . -printf '%p %y %l\\n' | LC_ALL=C sort >'" + list + "'").c_str());
        return slurp(list);
    }
    void reset(const std::string& rel) const {
        std::system(("rm -rf '" + path(rel) + "'").c_str());
        makeDir(rel);
    }
    void link(const std::string& target, const std::string& rel) const {
        ASSERT_EQ(symlink(target.c_str(), path(rel).c_str()), 0) << rel;
    }
};

// No byte of the text is a control character other than the line ends.
bool printable(const std::string& text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return false;
    return true;
}

TEST_F(HostileOutput, SymbolicLinksBelowTheOutputFolderAreNotFollowed) {
    makeDir("outside");
    put("outside/target", "secret\n");
    put("outside/existing", "old\n");
    makeDir("out");
    makeDir("out/real");
    link(path("outside"), "out/evil");
    link(path("outside"), "out/real/deeper");
    link(path("outside/target"), "out/last");
    link(path("outside/created"), "out/dangling");
    const std::string outsideBefore = tree("outside");

    struct Case {
        const char* name;
        const char* content;
        const char* link;  // the link the message names
    };
    // Followed, the links would write outside/new and outside/sub/deep, compare outside/existing
    // and outside/target (identical) and create outside/created.
    const Case cases[] = {
        {"evil/new", "A", "out/evil"},
        {"evil/sub/deep", "B", "out/evil"},
        {"evil/existing", "old\n", "out/evil"},
        {"real/deeper/x", "C", "out/real/deeper"},
        {"last", "secret\n", "out/last"},
        {"dangling", "D", "out/dangling"},
    };
    Files files;
    for (const Case& c : cases) files.push_back({c.name, c.content});
    files.push_back({"fine/f", "ok"});
    put("arc.lurvik", storedArchive(files));

    // The output folder named through a link of the user's is followed; the links below it are not.
    link("out", "via");
    for (const char* folder : {"out", "via"}) {
        SCOPED_TRACE(folder);
        const Result r = extract(std::string("-d arc.lurvik ") + folder);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const Case& c : cases) {
            const std::string linkShown = folder + std::string(c.link).substr(3);
            EXPECT_TRUE(has(r.err, linkShown + ": a symbolic link is in the way, skipping\n")) << c.name << r.err;
            EXPECT_TRUE(has(r.out, std::string("Skipping ") + folder + "/" + c.name + " " +
                                       std::to_string(std::strlen(c.content)) + " -> not extracted\n"))
                << c.name << r.out;
        }
        EXPECT_FALSE(has(r.out, "Comparing " + std::string(folder) + "/evil")) << r.out;
        EXPECT_FALSE(has(r.out, "Comparing " + std::string(folder) + "/last")) << r.out;
        EXPECT_FALSE(has(r.out, "Created directory " + std::string(folder) + "/evil")) << r.out;
        EXPECT_EQ(tree("outside"), outsideBefore);
        EXPECT_EQ(get("outside/target"), "secret\n");
        EXPECT_EQ(get("outside/existing"), "old\n");
    }
    EXPECT_EQ(get("out/fine/f"), "ok");
}

TEST_F(HostileOutput, OnlyRegularFilesAreCompared) {
    enum class Plant { Fifo, Socket, Device, Folder };
    struct Case {
        Plant plant;
        const char* planted;  // below out
        const char* name;     // stored
        const char* content;
        const char* message;  // on the error stream
    };
    const Case cases[] = {
        {Plant::Fifo, "fifo", "fifo", "x", "out/fifo: not a regular file, skipping\n"},
        {Plant::Socket, "sock", "sock", "x", "out/sock: not a regular file, skipping\n"},
        {Plant::Device, "dev", "dev", "x", "out/dev: not a regular file, skipping\n"},
        // An empty entry never passes for identical with a folder of its name.
        {Plant::Folder, "dir", "dir", "", "out/dir: not a regular file, skipping\n"},
        {Plant::Folder, "dir", "dir", "x", "out/dir: not a regular file, skipping\n"},
        {Plant::Fifo, "fifo", "fifo/f", "x", "out/fifo/f: Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset("out");
        const std::string at = path(std::string("out/") + c.planted);
        switch (c.plant) {
            case Plant::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); break;
            case Plant::Socket: {
                const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                ASSERT_GE(fd, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ASSERT_LT(at.size(), sizeof address.sun_path);
                std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
                ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                close(fd);
                break;
            }
            case Plant::Device:
                // The null device, where this user may make one (else the case is left out).
                if (mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) continue;
                break;
            case Plant::Folder: ASSERT_EQ(mkdir(at.c_str(), 0777), 0); break;
        }
        put("arc.lurvik", storedArchive({{c.name, c.content}}));
        const Result r = extract("-d arc.lurvik out");
        EXPECT_EQ(r.status, 1) << r.out << r.err;  // 124: blocked until the time limit
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_TRUE(has(r.out, std::string("Skipping out/") + c.name + " " + std::to_string(std::strlen(c.content)) +
                                   " -> not extracted\n"))
            << r.out;
    }
}

TEST_F(HostileOutput, NamesThatNameNoFileAreNotExtracted) {
    struct Case {
        const char* name;
        const char* shown;
    };
    for (const Case& c : {Case{"", "out/"}, Case{"sub/", "out/sub/"}, Case{"a/b/", "out/a/b/"}}) {
        SCOPED_TRACE(c.name);
        reset("out");
        put("arc.lurvik", storedArchive({{c.name, ""}}));
        const Result r = extract("-d arc.lurvik out");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.err, std::string(c.shown) + ": names no file, skipping\n")) << r.err;
        EXPECT_TRUE(has(r.out, std::string("Skipping ") + c.shown + " 0 -> not extracted\n")) << r.out;
        EXPECT_EQ(tree("out"), ". d \n");
    }
}

TEST_F(HostileOutput, ControlCharactersInNamesAreRefusedOrShownEscaped) {
    makeDir("out");
    put("out/e\x1b[7m", "a file where a folder belongs");
    // A name with LF needs a header whose line count it keeps: its own line ends with CR alone.
    std::string archive = storedArchive(
        {{"x\x1b[31mred", "r"}, {"d\x1b]0;title\x07/f", "f"}, {"e\x1b[7m/g", "g"}, {"a\nb", "n"}});
    const size_t end = archive.find("\r\n\x1a");
    ASSERT_NE(end, std::string::npos);
    archive.erase(end + 1, 1);
    put("arc.lurvik", archive);

    Result r = extract("-d arc.lurvik out");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Extracting 4 file(s) from arc.lurvik -0\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Extracting out/x\\e[31mred 1 -> done        \n")) << r.out;
    EXPECT_TRUE(has(r.out, "Created directory out/d\\e]0;title\\x07\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Extracting out/d\\e]0;title\\x07/f 1 -> done        \n")) << r.out;
    EXPECT_TRUE(has(r.err, "out/e\\e[7m/g: Not a directory\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Skipping out/e\\e[7m/g 1 -> not extracted\n")) << r.out;
    EXPECT_TRUE(has(r.err, "out/a\\nb: name holds CR, LF or 0x1A, skipping\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Skipping out/a\\nb 1 -> not extracted\n")) << r.out;
    EXPECT_TRUE(printable(r.out)) << r.out;
    EXPECT_TRUE(printable(r.err)) << r.err;
    EXPECT_EQ(get("out/x\x1b[31mred"), "r");
    EXPECT_EQ(get("out/d\x1b]0;title\x07/f"), "f");
    EXPECT_FALSE(exists("out/a\nb"));
    EXPECT_FALSE(exists("out/a"));

    r = extract("-d arc.lurvik out");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "Comparing out/x\\e[31mred 1 -> identical   \n")) << r.out;
    EXPECT_TRUE(printable(r.out) && printable(r.err)) << r.out << r.err;
}

// A level-0 archive of two files cut at every length: only the whole archive exits 0, no run
// leaves a partial file, and a file compared when the archive ends stays as it was.
TEST_F(HostileOutput, ArchiveCutAtEveryOffsetNeverSucceedsNorLeavesAPartialFile) {
    const std::string whole = storedArchive({{"a", "hello"}, {"b", "world!"}});
    const size_t header = whole.find('\x1a') + 1;
    const size_t aComplete = header + 5 + 5;  // a's segment header and bytes
    for (size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        put("cut.lurvik", whole.substr(0, n));
        std::system(("rm -rf '" + path("out") + "'").c_str());
        const Result r = extract("-d cut.lurvik out");
        if (n == whole.size()) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(get("out/a"), "hello");
            EXPECT_EQ(get("out/b"), "world!");
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        if (n < header) {
            EXPECT_FALSE(exists("out")) << r.out;
        }
        if (n < aComplete) {
            EXPECT_FALSE(exists("out/a")) << r.out;
        } else if (exists("out/a")) {
            EXPECT_EQ(get("out/a"), "hello");
        }
        EXPECT_FALSE(exists("out/b")) << r.out;
    }

    reset("out");
    put("out/b", "world?");
    put("cut.lurvik", whole.substr(0, whole.size() - 2));
    const Result r = extract("-d cut.lurvik out");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "Comparing out/b 6 -> ")) << r.out;
    EXPECT_EQ(get("out/b"), "world?");
}

}  // namespace
