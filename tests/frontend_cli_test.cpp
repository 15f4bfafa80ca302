// The lurvik program end to end, run in a temporary folder with standard input from /dev/null:
// its messages in their exact words, the archive layout, extraction and comparison, and the exit
// status of every way a run can end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "binary_test_support.h"

namespace {

using binary_test::Files;
using binary_test::storedArchive;
using Cli = binary_test::BinaryTest;

// The text is searched for inside the output, and its leading line break makes it match from the
// end of the heading line, whose own wording is left free apart from its first word.
const char* const kUsageBody =
    "\n"
    "To compress or extract, drop a file or folder on the lurvik icon.\n"
    "The output will be put in the same folder as the input.\n"
    "\n"
    "Or from a command window: To compress:\n"
    "  lurvik -level file               (compresses to file.lurvik)\n"
    "  lurvik -level archive files...   (creates archive.lurvik)\n"
    "  lurvik file                      (level -5, pause when done)\n"
    "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
    "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
    "You may also compress directories.\n"
    "\n"
    "To extract or compare:\n"
    "  lurvik -d dir1/archive.lurvik      (extract to dir1)\n"
    "  lurvik -d dir1/archive.lurvik dir2 (extract to dir2)\n"
    "  lurvik archive.lurvik              (extract, pause when done)\n"
    "\n"
    "To view contents: more < archive.lurvik\n"
    "\n";
// With its line breaks this serves only to show that the pause is absent. The terminal runs look
// for the words alone, because a terminal may turn each "\n" into "\r\n".
const char* const kPause = "\nClose this window or press ENTER to continue...\n";

// Status 2 stands for a command line that gives the program nothing it can do. A run that starts
// and fails, or skips a file, ends with 1 in the tests below.
TEST_F(Cli, UsageTextAndOptions) {
    Result r = run("");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.compare(0, 6, "lurvik"), 0) << r.out;
    EXPECT_TRUE(has(r.out, kUsageBody)) << r.out;
    EXPECT_FALSE(has(r.out, "ENTER")) << r.out;  // no terminal: no pause
    // On a terminal it waits for ENTER after the usage text.
    r = onTerminal("");
    EXPECT_TRUE(has(r.out, "Close this window or press ENTER to continue...")) << r.out;

    r = run("-3");  // still 5, and no pause after an option
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.out, kUsageBody));
    EXPECT_FALSE(has(r.out, "ENTER"));

    // "-10" starts like a valid level and is still refused, so an option is one character after
    // the dash, and "-D" shows that case counts. The whole output is compared, so the long usage
    // text must not appear here.
    for (const char* option : {"-x", "-D", "-10"}) {
        r = run(std::string(option) + " file");
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.out, "Valid options are -0 through -9 or -d\nTry 'lurvik --help' for the other options.\n")
            << option;
    }

    // After "--" a name may start with "-".
    put("-10", "x");
    r = run("-- -10");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Creating archive -10.lurvik with 1 file(s)...\n")) << r.out;
}

TEST_F(Cli, InputsThatListNoFile) {
    // A single name is both the input and the base of the archive's name, so here it is reported
    // as missing. The exact output also shows that no archive was begun.
    Result r = run("-0 missing");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "missing: not found, skipping...\nNothing to compress\n\n");
    EXPECT_FALSE(exists("missing.lurvik"));

    makeDir("emptydir");
    makeDir("emptydir/sub");
    // A folder that holds only empty folders lists no file and gets the same message as a missing
    // name, printed without the slash that was typed.
    r = run("-5 emptydir/");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "emptydir: not found, skipping...\nNothing to compress\n\n");

    // A missing first name is only the archive's name; a missing later one is reported.
    put("a", "1");
    r = run("-0 arc a b");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has(r.out, "arc: not found"));
    EXPECT_TRUE(has(r.out, "b: not found, skipping...\n"));
    // The archive is written with the file that was found, although the missing one makes the
    // status 1.
    EXPECT_EQ(get("arc.lurvik"), storedArchive({{"a", "1"}}));
    // The same command without b gives 0, so the failure above came from b and not from the
    // missing name arc.
    EXPECT_EQ(run("-0 arc a").status, 0);
}

// The steps build on one another: each uses arc.lurvik and the folder out as the step before left
// them, so they cannot be reordered or run alone.
TEST_F(Cli, TreeIsStoredExtractedAndCompared) {
    put("a.txt", "hello");
    makeDir("docs");
    makeDir("docs/sub");
    makeDir("docs/empty");
    put("docs/sub/b.txt", "abc");
    put("docs/sub/zero", "");
    Result r = run("-0 arc a.txt docs/sub/b.txt docs/sub/zero");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The comparison stops before the elapsed time, which differs from run to run. A stored file
    // grows by a 5-byte segment head (5 -> 10, 3 -> 8), and an empty file has no segment at all.
    // The total of 56 is 11 bytes for the first line, 9 + 9 + 8 for the three file lines, 1 for
    // the 0x1A, and 10 + 8 of data.
    EXPECT_EQ(r.out.substr(0, r.out.find("Time ")),
              "Creating archive arc.lurvik with 3 file(s)...\n"
              "a.txt 5 -> 10          \n"
              "docs/sub/b.txt 3 -> 8           \n"
              "docs/sub/zero 0 -> 0           \n"
              "8 -> 56\n");
    // Files named one by one are stored under their last component, so docs/sub/b.txt becomes
    // b.txt. Below, where the folder docs is named, the path from docs on is kept.
    EXPECT_EQ(get("arc.lurvik"), storedArchive({{"a.txt", "hello"}, {"b.txt", "abc"}, {"zero", ""}}));

    r = run("-0 arc a.txt docs");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string archive = get("arc.lurvik");
    EXPECT_EQ(archive.substr(0, 11), "lurvik -0\r\n");
    // The order in which a folder yields its entries depends on the file system, so both orders of
    // b.txt and zero are accepted.
    EXPECT_TRUE(
        archive == storedArchive({{"a.txt", "hello"}, {"docs/sub/b.txt", "abc"}, {"docs/sub/zero", ""}}) ||
        archive == storedArchive({{"a.txt", "hello"}, {"docs/sub/zero", ""}, {"docs/sub/b.txt", "abc"}}))
        << archive;

    r = run("-d arc.lurvik out");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // This must match as one piece: a folder is made just before the first file that needs it,
    // parents first, so docs and docs/sub appear only after a.txt is done.
    EXPECT_TRUE(has(r.out,
                    "Extracting 3 file(s) from arc.lurvik -0\n"
                    "Created directory out\n"
                    "Extracting out/a.txt 5 -> done        \n"
                    "Created directory out/docs\n"
                    "Created directory out/docs/sub\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Extracting out/docs/sub/b.txt 3 -> done        \n"));
    EXPECT_EQ(get("out/a.txt"), "hello");
    EXPECT_EQ(get("out/docs/sub/b.txt"), "abc");
    EXPECT_TRUE(exists("out/docs/sub/zero"));
    EXPECT_FALSE(exists("out/docs/empty"));  // directories come back only with their files

    // The files exist now, so the same command compares them instead of writing them.
    r = run("-d arc.lurvik out");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Comparing out/a.txt 5 -> identical   \n"));
    EXPECT_TRUE(has(r.out, "Comparing out/docs/sub/b.txt 3 -> identical   \n"));
    EXPECT_TRUE(has(r.out, "Comparing out/docs/sub/zero 0 -> identical   \n"));

    struct Change {
        const char* content;
        const char* message;
    };
    // Offsets count from 0. "hellp" has 'p' (112) at offset 4 where the archive has 'o' (111).
    // "hell" ends there, which shows as -1. "hello!" agrees in all five bytes and then has one
    // left over.
    for (const Change& c :
         {Change{"hellp", "differ at 4: file=112 archive=111\n"},
          Change{"hell", "differ at 4: file=-1 archive=111\n"}, Change{"hello!", "file is longer\n"}}) {
        put("out/a.txt", c.content);
        r = run("-d arc.lurvik out");
        EXPECT_EQ(r.status, 1) << c.content;
        EXPECT_TRUE(has(r.out, std::string("Comparing out/a.txt 5 -> ") + c.message)) << r.out;
        EXPECT_EQ(get("out/a.txt"), c.content);                                       // never changed
        EXPECT_TRUE(has(r.out, "Comparing out/docs/sub/b.txt 3 -> identical   \n"));  // still in step
    }

    // One argument: extracts beside the archive (here: compares with the originals), and pauses
    // on a terminal only.
    r = run("arc.lurvik");
    EXPECT_EQ(r.status, 0) << r.out;
    // An archive named without a folder gives "./" as the output folder, so the originals in the
    // temporary folder are compared, not the altered copy in out.
    EXPECT_TRUE(has(r.out, "Comparing ./a.txt 5 -> identical   \n"));
    EXPECT_FALSE(has(r.out, kPause));
    r = onTerminal("arc.lurvik");
    EXPECT_TRUE(has(r.out, "Comparing ./a.txt 5 -> identical")) << r.out;
    EXPECT_TRUE(has(r.out, "Close this window or press ENTER to continue...")) << r.out;
}

TEST_F(Cli, DamagedHeaders) {
    struct Case {
        std::string archive;
        std::string output;
        int status;
    };
    // Positions count from the start of the archive. 23 is just after the 0x1A: 11 bytes of first
    // line, 11 of the line without a tab, and the mark itself. 16 is where the line with -5
    // starts, after 11 + 5 bytes. The unreadable level "x" is taken as 5, and that string is given
    // its length of 18 because its last byte is a zero, which would otherwise be lost.
    const Case cases[] = {
        {"", "bad.lurvik: not a lurvik file\n", 1},
        {"hello\r\n", "bad.lurvik: not a lurvik file\n", 1},
        {"lurvik -7\r\n12a/b.txt\r\n\x1a",
         "Extracting 1 file(s) from bad.lurvik -7\nbad.lurvik: header corrupted at 23\n", 1},
        {std::string("lurvik -x\r\n0\tz\r\n\x1a\0", 18), "Extracting 1 file(s) from bad.lurvik -5\n", 0},
        // A negative size never comes from the program: the header is damaged at that line.
        {"lurvik -0\r\n1\ta\r\n-5\tz\r\n\x1a", "Extracting 2 file(s) from bad.lurvik -0\nbad.lurvik: header corrupted at 16\n",
         1},
        // A level above 0 without a stream: the coder's first reads already run off the end.
        {"lurvik -5\r\n3\tz\r\n\x1a",
         "Extracting 1 file(s) from bad.lurvik -5\n\nbad.lurvik: archive is truncated, the files from z on "
         "are damaged\n",
         1},
    };
    for (const Case& c : cases) {
        put("bad.lurvik", c.archive);
        const Result r = run("-d bad.lurvik out");
        EXPECT_EQ(r.status, c.status) << c.archive;
        // Only the start of the output is compared, so a case lists just the lines that matter and
        // whatever follows them is free.
        EXPECT_EQ(r.out.substr(0, c.output.size()), c.output) << r.out;
    }
}

TEST_F(Cli, StoredNamesLeavingTheOutputFolderAreSkipped) {
    put("arc.lurvik",
        storedArchive(
            {{"../x", "A"}, {"/x", "B"}, {"a/../../x", "C"}, {"C:x", "D"}, {"a..b/x", "E"}, {"..x", "F"}}));
    makeDir("out");
    const Result r = run("-d arc.lurvik out");
    EXPECT_EQ(r.status, 1);
    // The message shows the output folder, a slash and the stored name joined as they are, hence
    // "out//x" for "/x".
    for (const char* skipped : {"out/../x", "out//x", "out/a/../../x", "out/C:x"})
        EXPECT_TRUE(has(r.out, std::string("Skipping ") + skipped + " 1 -> not extracted\n")) << skipped;
    EXPECT_FALSE(exists("x"));
    EXPECT_FALSE(exists("out/C:x"));
    // Each file holds a different letter, so this also shows that the bytes of the four skipped
    // files were passed over and the later ones stayed in step.
    EXPECT_EQ(get("out/a..b/x"), "E");
    EXPECT_EQ(get("out/..x"), "F");
}

TEST_F(Cli, FilesLargerThanABlockAreFramedPerBlockAndRoundTrip) {
    // One full block of 4 MiB and a second one of 1000 bytes.
    std::string big(4 * 1024 * 1024 + 1000, 'a');
    uint32_t x = 1;
    for (char& c : big) {
        // The fixed seed gives the same letters in every run. They are taken from bit 16 up, since
        // the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    put("big", big);
    // The counter shows when standard output is a terminal and standard error is not.
    Result r = onTerminal("-0 big", "2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    // The counter is 12 characters wide (5 spaces and 7 digits here), and as many backspaces
    // follow, so that the next figure is printed over it.
    EXPECT_TRUE(has(
        r.out, "     4194304\b\b\b\b\b\b\b\b\b\b\b\b"));  // the second block's progress starts at its offset
    // This run also writes big.lurvik anew, and that is the archive examined below.
    EXPECT_FALSE(has(run("-0 big").out, "\b"));                     // never into a file
    const std::string archive = get("big.lurvik");
    const std::string header = "lurvik -0\r\n4195304\tbig\r\n\x1a";
    ASSERT_EQ(archive.size(), header.size() + 5 + 4194304 + 5 + 1000);
    // A segment head is a zero byte and the length in four bytes, highest first: 00 40 00 00 is
    // 4194304, and 00 00 03 e8 in the second head is 1000. The explicit length 5 keeps the zero
    // bytes in the expected string.
    EXPECT_EQ(archive.substr(header.size(), 5), std::string("\0\x00\x40\x00\x00", 5));
    EXPECT_EQ(archive.substr(header.size() + 5 + 4194304, 5), std::string("\0\0\0\x03\xe8", 5));
    r = run("-d big.lurvik out");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(get("out/big") == big);
}

TEST_F(Cli, ReadOnlyArchiveIsExtracted) {
    put("a", "content");
    ASSERT_EQ(run("-0 a").status, 0);
    // A program that opened the archive for writing as well as reading would fail on this mode.
    ASSERT_EQ(chmod(path("a.lurvik").c_str(), 0444), 0);
    // Permissions bind only an unprivileged user: as root, run the program as "nobody".
    std::string as;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "root without setpriv";
        // The other user must be able to pass through the outer folder and to create out in the
        // inner one.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        if (std::system((as + " test -x '" LURVIK_BINARY "'").c_str()) != 0)
            GTEST_SKIP() << "the program cannot be run as nobody from its folder";
    }
    const Result r = run("-d a.lurvik out", as);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get("out/a"), "content");
}

TEST_F(Cli, ArchiveThatCannotBeWrittenIsRemoved) {
    // A write error in the middle of the stream, with the file size limited to 4 KiB.
    put("big", std::string(100000, 'z'));
    // The limit counts blocks of 512 bytes, so 8 of them are 4096. The signal for passing the
    // limit would end the program, but an ignored signal stays ignored in the program that the
    // shell starts, so the write fails with an error instead.
    Result r = run("-0 arc big", "trap '' XFSZ; ulimit -f 8;");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "arc.lurvik: File too large\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Removed the incomplete archive arc.lurvik\n")) << r.out;
    EXPECT_FALSE(exists("arc.lurvik"));
    EXPECT_EQ(run("-l arc.lurvik").status, 1);  // nothing under a temporary name either
    r = run("");
    bool stray = false;
    // grep exits with 0 when it finds the name, so stray becomes true if a temporary archive was
    // left behind.
    for (const char* leftover : {"arc.lurvik.tmp."})
        stray = stray || std::system(("ls '" + dir_ + "' | grep -q '" + leftover + "'").c_str()) == 0;
    EXPECT_FALSE(stray);

    // The same failure when an archive of that name exists: it stays as it was.
    put("a.txt", "hello");
    ASSERT_EQ(run("-0 arc a.txt").status, 0);
    // These bytes are the expected content twice: after the failed run, and again after the link
    // has been replaced by an archive of the same file.
    const std::string before = get("arc.lurvik");
    r = run("-0 arc big", "trap '' XFSZ; ulimit -f 8;");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "Removed the incomplete archive; arc.lurvik is as it was before\n")) << r.out;
    EXPECT_EQ(get("arc.lurvik"), before);

    // A link in the archive's place is replaced by the archive, never written through.
    std::remove(path("arc.lurvik").c_str());
    // Every write to /dev/full fails for lack of space, so the status 0 below is possible only if
    // the program did not write through the link.
    ASSERT_EQ(symlink("/dev/full", path("arc.lurvik").c_str()), 0);
    r = run("-0 arc a.txt");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get("arc.lurvik"), before);
}

TEST_F(Cli, FileThatCannotBeWrittenIsRemovedAndTheNextExtracted) {
    // The limit holds for each file by itself: 20000 bytes exceed 4096, while the 2 bytes of small
    // fit. The right content in small also shows that the rest of big was read past.
    put("arc.lurvik", storedArchive({{"big", std::string(20000, 'b')}, {"small", "ok"}}));
    const Result r = run("-d arc.lurvik out", "trap '' XFSZ; ulimit -f 8;");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "out/big: File too large\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Extracting out/big 20000 -> not extracted\n")) << r.out;
    EXPECT_FALSE(exists("out/big"));
    EXPECT_EQ(get("out/small"), "ok");
}

TEST_F(Cli, TruncatedArchiveRemovesThePartialFileAndStops) {
    const std::string a(100, 'a'),
        b = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string whole = storedArchive({{"a", a}, {"b", b}, {"c", "c"}});
    const size_t header = whole.find('\x1a') + 1;
    // The cut keeps all of a (5 + 100 bytes), the 5-byte head of b, and 40 of its 72 bytes.
    put("arc.lurvik", whole.substr(0, header + 105 + 5 + 40));
    Result r = run("-d arc.lurvik out");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        has(r.out,
            "Extracting out/b 72 -> \narc.lurvik: archive is truncated, the files from b on are damaged\n"))
        << r.out;
    EXPECT_EQ(get("out/a"), a);
    EXPECT_FALSE(exists("out/b"));  // its 40 bytes decoded went with it
    EXPECT_FALSE(exists("out/c"));

    // At a level above 0 the stream ends inside the coded bits.
    std::string text;
    // 7919 and 1000 share no factor, so the numbers go through 0 to 999 in mixed order (0, 919,
    // 838, ...), twice over the 2000 lines.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    put("t", text);
    ASSERT_EQ(run("-1 t").status, 0);
    const std::string coded = get("t.lurvik");
    put("t.lurvik", coded.substr(0, coded.size() / 2));
    r = run("-d t.lurvik out");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "t.lurvik: archive is truncated, the files from t on are damaged\n")) << r.out;
    EXPECT_FALSE(exists("out/t"));
}

TEST_F(Cli, NamesTheHeaderCannotHoldAreSkipped) {
    makeDir("d");
    put("d/ok", "fine");
    put("d/bad\nname", "x");
    put("d/cr\rname", "x");
    // The escape takes in every hex digit that follows, so it ends here only because "n" is not
    // one. A name starting with a to f would need a split literal.
    put("d/sub\x1aname", "x");
    // In a header line the size comes first and ends at a tab, so a further tab in the name does
    // no harm.
    put("d/tab\tname", "tab");
    const Result r = run("-0 arc d");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "d/bad\nname: name cannot be stored, skipping\n")) << r.err;
    EXPECT_TRUE(has(r.err, "d/cr\rname: name cannot be stored, skipping\n"));
    EXPECT_TRUE(has(r.err, "d/sub\x1aname: name cannot be stored, skipping\n"));
    EXPECT_TRUE(has(r.out, "Creating archive arc.lurvik with 2 file(s)...\n")) << r.out;
    ASSERT_EQ(run("-d arc.lurvik out").status, 0);
    EXPECT_EQ(get("out/d/ok"), "fine");
    EXPECT_EQ(get("out/d/tab\tname"), "tab");
}

TEST_F(Cli, DirectoryLinkToAnAncestorIsNotEnteredAgain) {
    makeDir("d");
    makeDir("d/sub");
    put("d/f", "1");
    put("d/sub/g", "2");
    // A link's target is resolved from the folder that holds the link, d/sub: ".." is d, and
    // "../sub" is d/sub itself.
    ASSERT_EQ(symlink("..", path("d/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("../sub", path("d/sub/self").c_str()), 0);
    const Result r = run("-0 arc d");
    // A loop that is not entered loses no file, so unlike a skipped name it leaves the status at
    // 0.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "d/sub/loop: directory loop, not entered\n")) << r.err;
    EXPECT_TRUE(has(r.err, "d/sub/self: directory loop, not entered\n")) << r.err;
    EXPECT_TRUE(has(r.out, "Creating archive arc.lurvik with 2 file(s)...\n")) << r.out;
}

TEST_F(Cli, MemoryFigureOfTheHighestLevelIsPrintedInFull) {
    put("t", "hi");
    const Result r = run("-9 t");
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.find(" sec, used ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The offset 11 is the length of " sec, used ", and the conversion stops at the first
    // character that is not a digit.
    const long long used = std::atoll(r.out.c_str() + at + 11);
    EXPECT_GT(used, 2147483647LL) << r.out;  // level 9 holds more than a 32-bit count can say
    EXPECT_TRUE(has(r.out, " bytes of memory\n"));
}

}  // namespace
