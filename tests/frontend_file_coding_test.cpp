// compressFile in-process at level 0: a file that shrank after it was listed fails the block
// check, is stored as one plain segment of its recorded length padded with 0xFF, and the progress
// display prints its numbers over themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "frontend/file_coding.h"
#include "transform_test_support.h"

namespace {
using namespace transform_testing;

TEST(FileCoding, FileShorterThanItsRecordedSizeIsStoredAsPaddedPlainSegment) {
    // level is shared by the whole process, so it is put back at the end for the tests that
    // follow.
    const int32_t savedLevel = level;
    level = 0;
    resetDecoders();
    // mkstemp writes the final name over the X's, so this has to be an array that can be changed.
    char name[] = "/tmp/lurvik-shrunk-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE* input = fdopen(fd, "wb");
    for (int i = 0; i < 100; ++i) std::putc('a' + i % 26, input);
    std::fclose(input);

    FILE* archive = std::tmpfile();
    testing::internal::CaptureStdout();
    bool complete;
    {
        // The inner block ends the coder's life before the archive is read back.
        ArithmeticCoder coder(0, archive, noPredictor);
        complete = compressFile(name, 150, coder, ArchiveStream{archive, "arc.lurvik"});
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(complete);
    EXPECT_EQ(out, std::string(name) +
                       " 150 -> Transform fails at 100, input=-1 decoded=-1, skipping...\n155         \n");
    const Bytes stored = contentsOf(archive);
    ASSERT_EQ(stored.size(), 155u);
    // A zero byte, then the recorded length 150 rather than the 100 bytes found. With its 5-byte
    // head the segment takes 155 bytes.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 5), (Bytes{0, 0, 0, 0, 150}));
    EXPECT_EQ(stored[5], 'a');
    EXPECT_EQ(stored[104], 'a' + 99 % 26);
    // Data byte k is at 5 + k, so the last real one is at 104 and the 50 missing ones fill 105 to
    // 154.
    EXPECT_EQ(Bytes(stored.begin() + 105, stored.end()), Bytes(50, 0xFF));
    std::fclose(archive);
    std::remove(name);
    resetDecoders();
    level = savedLevel;
}

TEST(FileCoding, ProgressShowsMultiplesOf16384AndBacksUpOverThem) {
    testing::internal::CaptureStdout();
    // Neither 0 nor a value beside a multiple prints anything. The last value, 6442450944, is a
    // multiple of 16384 that does not fit in 32 bits.
    for (int64_t i : {int64_t(0), int64_t(1), int64_t(16383), int64_t(16384), int64_t(16385), int64_t(32768),
                      int64_t(3) << 31})
        showProgress(i);
    const std::string back(12, '\b');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "       16384" + back + "       32768" + back + "  6442450944" + back);
}

}  // namespace
