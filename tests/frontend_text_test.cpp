// The front end's small rules: case-blind names, header lines, stored-name prefixes, the default
// output folder and the names that would leave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frontend/command_line.h"
#include "frontend/text_lines.h"

namespace {

TEST(FrontendText, EqualNoCaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(equalNoCase("Lurvik", "lURVIK"));
    EXPECT_TRUE(equalNoCase("", ""));
    EXPECT_FALSE(equalNoCase("lurvik", "lurvi"));
    EXPECT_FALSE(equalNoCase("a", "a "));
    EXPECT_FALSE(equalNoCase("[", "{"));  // 0x5B and 0x7B differ by 0x20 but are not letters
    // These two also differ by 0x20 and are a letter pair in Latin-1, but they lie outside ASCII
    // and so stay different.
    EXPECT_FALSE(equalNoCase("\xC4", "\xE4"));
}

TEST(FrontendText, ReadLineDropsEveryCrAndStopsAtEndOrSubstitute) {
    const char* const text = "lurvik -7\r\n12\ta/b.txt\r\nx\ry\n\nlast\x1azz";
    // The CR inside "x\ry" goes as well, and an empty line gives an empty string, which is
    // distinct from the null pointer at the end.
    const char* const lines[] = {"lurvik -7", "12\ta/b.txt", "xy", ""};
    MemoryStats stats;
    String line(&stats);
    FILE* f = std::tmpfile();
    std::fputs(text, f);
    std::rewind(f);
    const char* pos = text;
    for (const char* want : lines) {
        // Both forms of readLine fill the same buffer, so each result is checked before the next
        // call overwrites it.
        EXPECT_STREQ(readLine(f, line), want);
        EXPECT_STREQ(readLine(pos, line), want);
    }
    EXPECT_EQ(readLine(f, line), nullptr);  // 0x1A before a line end
    // The lines take 11 + 12 + 4 + 1 bytes, and "last" with the 0x1A takes 5 more. Reading can go
    // on from there, which is why the next call meets "zz".
    EXPECT_EQ(std::ftell(f), 33);           // just after the 0x1A
    EXPECT_EQ(readLine(pos, line), nullptr);
    EXPECT_EQ(pos, text + 33);
    EXPECT_EQ(readLine(f, line), nullptr);  // "zz" without a line end
    EXPECT_EQ(readLine(pos, line), nullptr);
    // The pointer stops on the terminating zero and does not step over it.
    EXPECT_EQ(*pos, 0);
    std::fclose(f);

    // A line longer than any before it grows the one buffer, which the line is read into.
    f = std::tmpfile();
    const std::string longLine(5000, 'q');
    std::fprintf(f, "%s\n", longLine.c_str());
    std::rewind(f);
    const char* read = readLine(f, line);
    // Two plain pointers are compared by address here, while the next check compares the text.
    EXPECT_EQ(read, line.c_str());
    EXPECT_EQ(read, longLine);
    // 5000 characters and the terminating zero.
    EXPECT_GE(stats.allocated, 5001);
    std::fclose(f);
    const std::string text2 = longLine + "\r\n";
    pos = text2.c_str();
    EXPECT_EQ(readLine(pos, line), longLine);
    EXPECT_EQ(*pos, 0);
}

TEST(FrontendText, ArchiveSuffixNeedsACharacterBeforeTheDot) {
    EXPECT_TRUE(hasArchiveSuffix("x.LURVIK"));
    EXPECT_TRUE(hasArchiveSuffix("dir/arc.lurvik"));
    EXPECT_FALSE(hasArchiveSuffix(".lurvik"));
    EXPECT_FALSE(hasArchiveSuffix("arc.lurvi"));
    EXPECT_FALSE(hasArchiveSuffix("arc_lurvik"));
}

TEST(FrontendText, ArgumentsAreNormalisedAndStoredFromTheirLastComponent) {
    struct Case {
        const char* argument;
        const char* path;
        int32_t prefix;
    };
    // The prefix is the length of what precedes the last component: "a\b\c\" becomes "a/b/c", and
    // its first 4 characters "a/b/" are not stored, leaving "c". A drive without a slash counts
    // too, so "C:name" gives 2.
    for (const Case& c :
         {Case{"docs", "docs", 0}, Case{"C:/data/docs", "C:/data/docs", 8}, Case{"a\\b\\c\\", "a/b/c", 4},
          Case{"..", "..", 0}, Case{"./x//", "./x", 2}, Case{"C:name", "C:name", 2}, Case{"/", "", 0}}) {
        String path(nullptr);
        normaliseArgument(c.argument, path);
        EXPECT_STREQ(path.c_str(), c.path) << c.argument;
        EXPECT_EQ(path.length(), static_cast<int64_t>(std::string(c.path).size()));
        EXPECT_EQ(prefixLength(path.c_str()), c.prefix) << c.argument;
    }
}

TEST(FrontendText, DefaultOutputFolderIsTheArchivesFolder) {
    struct Case {
        const char* archive;
        const char* dir;
    };
    // Only the separator before the archive's name becomes "/", and earlier backslashes stay. A
    // bare drive gets no slash, since "C:/" would be a different folder.
    for (const Case& c :
         {Case{"dir1/arc.lurvik", "dir1/"}, Case{"arc.lurvik", "./"}, Case{"C:arc.lurvik", "C:"},
          Case{"/arc.lurvik", ""}, Case{"a\\b\\arc.lurvik", "a\\b/"}}) {
        String dir(nullptr);
        defaultOutputDir(c.archive, dir);
        finishOutputDir(dir);
        EXPECT_STREQ(dir.c_str(), c.dir) << c.archive;
    }
    String named(nullptr, "out/");
    finishOutputDir(named);
    EXPECT_STREQ(named.c_str(), "out//");  // passed on unchanged
}

TEST(FrontendText, StoredNamesLeavingTheOutputFolderAreRefused) {
    // ".." is refused as a whole component in any position and with either kind of slash. Dots
    // that are part of a longer component, as in the names below, are accepted.
    for (const char* bad : {"../x", "/x", "\\x", "a/../../x", "C:x", "a/..", "..", "a\\..\\x"})
        EXPECT_FALSE(storedNameIsSafe(bad)) << bad;
    for (const char* good : {"a..b/x", "..x", "x..", "a/.../b", "docs/sub/notes.txt", "."})
        EXPECT_TRUE(storedNameIsSafe(good)) << good;
}

}  // namespace
