// What the default thread count reads of the inputs: whether they are mostly the images that one
// thread codes faster.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/processors.h"
#include "frontend/thread_choice.h"

namespace {

class ThreadChoice : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lurvik_threads_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string& f : made_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        made_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

// The first 34 bytes of a BMP: pixels at offset, an info header of infoSize bytes, compression,
// the width and height.
std::string bmp(uint32_t offset, uint32_t infoSize, uint32_t compression, uint32_t width = 640, uint32_t height = 480) {
    std::string h(34, '\0');
    h[0] = 'B';
    h[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        h[10 + i] = static_cast<char>(offset >> (8 * i));
        h[14 + i] = static_cast<char>(infoSize >> (8 * i));
        h[30 + i] = static_cast<char>(compression >> (8 * i));
        h[18 + i] = static_cast<char>(width >> (8 * i));
        h[22 + i] = static_cast<char>(height >> (8 * i));
    }
    return h;
}

// The first 204 bytes of a little-endian TIFF whose first IFD, at 8, tells of width x height
// pixels of `samples` samples, compressed by `compression` (1: not at all).
std::string tiff(uint32_t width, uint32_t height, uint32_t compression, uint32_t samples) {
    std::string h(204, '\0');
    h.replace(0, 8, std::string("II*\0\x08\0\0\0", 8));
    const uint32_t entries[][2] = {{256, width}, {257, height}, {259, compression}, {277, samples}};
    h[8] = 5;  // entries: one more than are read
    for (int e = 0; e < 4; ++e) {
        char* p = &h[10 + 12 * e];
        p[0] = static_cast<char>(entries[e][0]);
        p[1] = static_cast<char>(entries[e][0] >> 8);
        p[2] = 4;  // type 4 (32 bits), count 1
        p[4] = 1;
        for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<char>(entries[e][1] >> (8 * i));
    }
    return h;
}

TEST_F(ThreadChoice, ImagesAreKnownByTheirFirstBytes) {
    const struct {
        const char* name;
        std::string bytes;
        bool image;
    } cases[] = {
        {"jpeg", std::string("\xFF\xD8\xFF\xE0rest", 8), true},
        {"bmp", bmp(54, 40, 0), true},
        {"tiff", tiff(640, 480, 1, 3), true},
        {"tiff_grey", tiff(640, 480, 1, 1), true},
        {"tiff_big_endian", std::string("MM\0*\0\0\0\x08", 8), false},  // the models take little-endian ones
        {"jpeg_cut", std::string("\xFF\xD8", 2), false},
        {"tiff_cut", "II*", false},
        // Headers the models pass by, whose bits go the normal way: no APPn marker after SOI, a BMP
        // of another layout, compressed or too large, a TIFF whose first IFD is elsewhere or tells of pixels
        // the model does not take (compressed, two samples, 50 pixels), or that ends before it.
        {"jpeg_without_app", std::string("\xFF\xD8\xFF\xDBrest", 8), false},
        {"bmp_palette", bmp(1078, 40, 0), false},
        {"bmp_old_header", bmp(54, 12, 0), false},
        {"bmp_compressed", bmp(54, 40, 1), false},
        {"bmp_cut", bmp(54, 40, 0).substr(0, 33), false},
        {"bmp_too_wide", bmp(54, 40, 0, 0x10000, 480), false},  // rows of 3 x 65536 bytes
        {"bmp_too_high", bmp(54, 40, 0, 640, 0x10000), false},
        {"tiff_ifd_elsewhere", std::string("II*\0\x10\0\0\0", 8), false},
        {"tiff_compressed", tiff(640, 480, 5, 3), false},
        {"tiff_two_samples", tiff(640, 480, 1, 2), false},
        {"tiff_of_50_pixels", tiff(10, 5, 1, 3), false},
        {"tiff_header_only", std::string("II*\0\x08\0\0\0", 8), false},
        {"text", "hello", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(startsAsImage(file(c.name, c.bytes).c_str()), c.image) << c.name;
    EXPECT_FALSE(startsAsImage((dir_ + "/missing").c_str()));
    EXPECT_FALSE(startsAsImage(dir_.c_str()));  // a folder
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    made_.push_back(fifo);
    EXPECT_FALSE(startsAsImage(fifo.c_str()));  // and returns at once, with no writer
}

TEST_F(ThreadChoice, MostlyImagesWeighsTheirBytes) {
    const std::string jpeg = file("a.jpg", std::string("\xFF\xD8\xFF\xE1", 4));
    const std::string text = file("b.txt", "text");
    const char* paths[] = {jpeg.c_str(), text.c_str()};
    const int64_t imageLarger[] = {1000, 999}, equal[] = {1000, 1000}, textLarger[] = {10, 5000};
    EXPECT_TRUE(mostlyImages(paths, imageLarger, 2));
    EXPECT_FALSE(mostlyImages(paths, equal, 2));
    EXPECT_FALSE(mostlyImages(paths, textLarger, 2));
    EXPECT_TRUE(mostlyImages(paths, imageLarger, 1));
    EXPECT_FALSE(mostlyImages(paths, imageLarger, 0));
}

}  // namespace

// Levels 1 to 3: one thread when asked for or when the inputs are too small to pay for the
// search; as many as asked otherwise (placed or not); by default on large inputs one, two or
// three (never more than the caller's most).
TEST(ThreadChoiceAtFastLevels, SearchesOnlyWhereItMayPay) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(placeFastLevelThreads(1, int64_t{1} << 30, 3), 1);
    EXPECT_EQ(placeFastLevelThreads(0, 1000, 3), 1);
    EXPECT_EQ(placeFastLevelThreads(3, 1000, 3), 3);
    for (int most : {2, 3}) {
        const int byDefault = placeFastLevelThreads(0, int64_t{1} << 30, most);
        EXPECT_TRUE(byDefault >= 1 && byDefault <= most) << byDefault;
        sched_setaffinity(0, sizeof saved, &saved);  // the search may have kept this thread on a group
    }
}

// Extracting: fewer than three threads and levels 1 to 3 are left as asked (they run no groups);
// under a hypervisor, whose processors the host moves while the run goes on, the groups are never
// taken (each measured slower than one thread), without a search that would keep the caller on a
// group; elsewhere they are taken only as asked or not at all.
TEST(ThreadChoiceWhenExtracting, GroupsOnlyWhereTheirProcessorsStayPut) {
    cpu_set_t saved, after;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(placeExtractionThreads(1, 5), 1);
    EXPECT_EQ(placeExtractionThreads(2, 9), 2);
    EXPECT_EQ(placeExtractionThreads(6, 3), 6);
    for (int threads : {3, 6}) {
        const int chosen = placeExtractionThreads(threads, 5);
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        if (runsUnderHypervisor()) {
            EXPECT_EQ(chosen, 1);
            EXPECT_TRUE(CPU_EQUAL(&saved, &after));
        } else {
            EXPECT_TRUE(chosen == 1 || chosen == threads) << chosen;
        }
        sched_setaffinity(0, sizeof saved, &saved);
    }
}
