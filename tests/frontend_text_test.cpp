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
    EXPECT_FALSE(equalNoCase("\xC4", "\xE4"));
}

TEST(FrontendText, ReadLineDropsEveryCrAndStopsAtEndOrSubstitute) {
    FILE* f = std::tmpfile();
    std::fputs("lurvik -7\r\n12\ta/b.txt\r\nx\ry\n\nlast\x1azz", f);
    std::rewind(f);
    EXPECT_STREQ(readLine(f), "lurvik -7");
    EXPECT_STREQ(readLine(f), "12\ta/b.txt");
    EXPECT_STREQ(readLine(f), "xy");
    EXPECT_STREQ(readLine(f), "");
    EXPECT_EQ(readLine(f), nullptr);  // 0x1A before a line end
    EXPECT_EQ(std::ftell(f), 33);     // just after the 0x1A
    EXPECT_EQ(readLine(f), nullptr);  // "zz" without a line end
    std::fclose(f);

    // A line longer than any before it.
    f = std::tmpfile();
    const std::string longLine(5000, 'q');
    std::fprintf(f, "%s\n", longLine.c_str());
    std::rewind(f);
    EXPECT_EQ(readLine(f), longLine);
    std::fclose(f);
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
    for (const Case& c :
         {Case{"docs", "docs", 0}, Case{"C:/data/docs", "C:/data/docs", 8}, Case{"a\\b\\c\\", "a/b/c", 4},
          Case{"..", "..", 0}, Case{"./x//", "./x", 2}, Case{"C:name", "C:name", 2}, Case{"/", "", 0}}) {
        String path;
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
    for (const Case& c :
         {Case{"dir1/arc.lurvik", "dir1/"}, Case{"arc.lurvik", "./"}, Case{"C:arc.lurvik", "C:"},
          Case{"/arc.lurvik", ""}, Case{"a\\b\\arc.lurvik", "a\\b/"}}) {
        String dir;
        defaultOutputDir(c.archive, dir);
        finishOutputDir(dir);
        EXPECT_STREQ(dir.c_str(), c.dir) << c.archive;
    }
    String named("out/");
    finishOutputDir(named);
    EXPECT_STREQ(named.c_str(), "out//");  // passed on unchanged
}

TEST(FrontendText, StoredNamesLeavingTheOutputFolderAreRefused) {
    for (const char* bad : {"../x", "/x", "\\x", "a/../../x", "C:x", "a/..", "..", "a\\..\\x"})
        EXPECT_FALSE(storedNameIsSafe(bad)) << bad;
    for (const char* good : {"a..b/x", "..x", "x..", "a/.../b", "docs/sub/notes.txt", "."})
        EXPECT_TRUE(storedNameIsSafe(good)) << good;
}

}  // namespace
